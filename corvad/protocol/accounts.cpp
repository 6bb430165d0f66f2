// Look-ups and checks in account files: the name/id files, the user file, the
// deny list and the password hash.
#include "corvad/protocol/accounts.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "corvad/base/limits.h"

#include "common/crypt_compat.h"

FILE *passwdfile = nullptr;
FILE *groupfile = nullptr;

namespace {

// Reads one line into `line` (without its line feed, at most `ACCOUNT_LINE_MAX`
// characters).  False at the end of the file.  `complete` tells whether the
// line ended with a line feed.
bool read_line(FILE *file, std::string &line, bool &complete)
{
    line.clear();
    complete = false;
    int c;
    bool any = false;
    while ((c = getc(file)) != EOF) {
        any = true;
        if (c == '\n') {
            complete = true;
            return true;
        }
        if (line.size() < ACCOUNT_LINE_MAX)
            line += static_cast<char>(c);
    }
    return any;
}

// Reads the next whitespace-separated token; false at the end of the file.
bool read_token(FILE *file, std::string &token)
{
    token.clear();
    int c;
    while ((c = getc(file)) != EOF && std::isspace(c))
        ;
    if (c == EOF)
        return false;
    do {
        if (token.size() < USER_FILE_TOKEN_MAX)
            token += static_cast<char>(c);
    } while ((c = getc(file)) != EOF && !std::isspace(c));
    return true;
}

struct Account_line {
    std::string_view name;
    long long number;
};

// Splits the first word of an account file line into its name and number;
// false for comments and malformed lines.
bool parse_account_line(std::string_view line, Account_line &out)
{
    std::string_view::size_type start = line.find_first_not_of(" \t\r\v\f");
    if (start == std::string_view::npos)
        return false;
    std::string_view word = line.substr(start);
    word = word.substr(0, word.find_first_of(" \t\r\v\f"));
    if (word.front() == '#')
        return false;
    std::string_view::size_type colon1 = word.find(':');
    if (colon1 == std::string_view::npos || colon1 > ACCOUNT_NAME_MAX)
        return false;
    std::string_view::size_type colon2 = word.find(':', colon1 + 1);
    if (colon2 == std::string_view::npos)
        return false;
    out.name = word.substr(0, colon1);
    // The number field runs to the next ':' or the end of the word; the line
    // buffer ends there, so strtoll stops inside the word.
    std::string number(word.substr(colon2 + 1));
    out.number = std::strtoll(number.c_str(), nullptr, 0);
    return true;
}

}  // namespace

long long mygetpwnam(std::string_view name, FILE *file)
{
    if (file == nullptr)
        return -1;
    rewind(file);
    std::string line;
    bool complete;
    Account_line entry;
    while (read_line(file, line, complete))
        if (parse_account_line(line, entry) && entry.name == name)
            return entry.number;
    return -1;
}

std::string mygetpwuid(long long id, FILE *file)
{
    if (file != nullptr) {
        rewind(file);
        std::string line;
        bool complete;
        Account_line entry;
        while (read_line(file, line, complete))
            if (parse_account_line(line, entry) && entry.number == id)
                return std::string(entry.name);
    }
    return std::to_string(id);
}

bool is_password_hash(std::string_view token)
{
    return token.size() > 3 && token[0] == '$' && std::count(token.begin(), token.end(), '$') >= 3;
}

bool password_token_matches(const std::string &token, std::string_view password)
{
    // A hash is checked only through the hash function: whoever reads the
    // file must not log in by sending the hash itself.
    if (is_password_hash(token))
        return check_crypt_password(std::string(password).c_str(), token.c_str());
    return token == password;
}

std::optional<std::string> check_file_auth(const char *path, std::string_view user,
                                           std::string_view password)
{
    FILE *file = fopen(path, "re");
    if (file == nullptr)
        return std::nullopt;
    // Groups of four tokens: name, password, an unused token, home directory.
    // Tokens are read whole, so an overlong one cannot shift the groups.
    std::string token[4];
    std::optional<std::string> home;
    for (;;) {
        int n = 0;
        while (n < 4 && read_token(file, token[n]))
            ++n;
        if (n < 4)
            break;
        if (token[0] != user)
            continue;
        if (token[1] == "*" || password_token_matches(token[1], password))
            home = token[3];
        break;
    }
    fclose(file);
    return home;
}

bool check_ftpusers(const char *path, std::string_view user)
{
    if (path == nullptr || *path == '\0')
        return false;
    FILE *file = fopen(path, "re");
    if (file == nullptr)
        return false;
    std::string name(user);
    std::string line;
    bool complete;
    bool listed = false;
    // Only lines that end with a line feed count.
    while (!listed && read_line(file, line, complete))
        listed = complete && !line.starts_with('#') && strcasecmp(line.c_str(), name.c_str()) == 0;
    fclose(file);
    return listed;
}

bool check_crypt_password(const char *password, const char *hash)
{
    if (password == nullptr || hash == nullptr)
        return false;
    const char *result = crypt(password, hash);
    return result != nullptr && std::strcmp(result, hash) == 0;
}
