#include "app/ui/home_page.h"

namespace kelo {

HomePage::HomePage(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("HomePage")); }

}  // namespace kelo
