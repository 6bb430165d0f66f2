// Included once by the main file of a program: the C++ runtime's default
// terminate handler names an uncaught exception through its demangler, which
// is a tenth of a small static program.  Our programs throw nothing of their
// own; running out of memory simply aborts.
#pragma once

#include <cstdlib>

#if defined(__GLIBCXX__)
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
#endif
