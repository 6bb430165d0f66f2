// ADMIN_LOGIN's argument: the two password words, and their wiping.
#include "corvad/protocol/admin_auth.h"

#include <cstring>

namespace {

// The next blank-separated word of `text` from `*at`, or "" at the end.
std::string_view next_word(std::string_view text, size_t *at)
{
    size_t start = text.find_first_not_of(' ', *at);
    if (start == std::string_view::npos) {
        *at = text.size();
        return {};
    }
    size_t end = text.find(' ', start);
    if (end == std::string_view::npos)
        end = text.size();
    *at = end;
    return text.substr(start, end - start);
}

}  // namespace

bool admin_split_passwords(std::string_view arg, std::string *admin_password,
                           std::string *root_password)
{
    size_t at = 0;
    std::string_view first = next_word(arg, &at);
    std::string_view second = next_word(arg, &at);
    if (first.empty() || second.empty() || first.size() > ADMIN_PASSWORD_MAX ||
        second.size() > ADMIN_PASSWORD_MAX)
        return false;
    admin_password->assign(first);
    root_password->assign(second);
    return true;
}

void admin_wipe(std::string *secret)
{
    explicit_bzero(secret->data(), secret->size());
    secret->clear();
}
