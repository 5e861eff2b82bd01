// The test programs' precompiled headers (KELO_PCH): the libraries' set, and
// what tests include beside it (GoogleTest, Qt Widgets' application).
#include "cmake/precompiled_core.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QWidget>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
