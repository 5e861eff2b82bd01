#pragma once

#include <cstddef>

namespace kelo::server {

// Raises this process's limit of open files as far as the system allows: the
// hard limit up to the kernel's ceiling (fs.nr_open) where the process may
// raise it, else the soft limit up to the hard one. Every keep-alive client
// holds a descriptor. Returns the soft limit in force afterwards.
std::size_t raiseDescriptorLimit();

}  // namespace kelo::server
