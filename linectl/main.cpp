// linectl: drives the DSL chip through its driver's command file.
#include "linectl/driver.h"
#include "linectl/run.h"

#include <cstddef>
#include <cstdlib>

#if defined(__GLIBCXX__)
// The C++ runtime's default terminate handler names the uncaught exception
// through its demangler, which would be a tenth of the static program.  This
// tool throws nothing of its own; running out of memory simply aborts.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
#endif

int main(int argc, char **argv)
{
    linectl::system_driver driver;
    const std::size_t count = argc > 1 ? static_cast<std::size_t>(argc - 1) : 0;
    return linectl::run({argv + (argc > 0 ? 1 : 0), count}, driver);
}
