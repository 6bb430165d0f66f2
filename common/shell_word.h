// Quoting a path for a shell command line.
#pragma once

#include <string>
#include <string_view>

namespace gw {

// `path` as one shell word that names that file.  A path of plain characters
// stays as it is (the documented command lines keep their exact text); any
// other (a root prefix with blanks, quotes or shell characters) is put in
// single quotes, each quote inside closed, escaped and reopened.  A leading
// '-' gets "./" so that no command takes the word for an option.
std::string shell_word(std::string_view path);

}  // namespace gw
