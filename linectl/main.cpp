// linectl: drives the DSL chip through its driver's command file.
#include "common/quiet_terminate.h"
#include "linectl/driver.h"
#include "linectl/run.h"

#include <cstddef>
#include <cstdlib>

int main(int argc, char **argv)
{
    linectl::system_driver driver;
    const std::size_t count = argc > 1 ? static_cast<std::size_t>(argc - 1) : 0;
    return linectl::run({argv + (argc > 0 ? 1 : 0), count}, driver);
}
