// The FILE_AUTH user file as corvadctl passwd changes it.
#include "corvadctl/user_file.h"

#include <vector>

namespace corvadctl {

namespace {

// Checks a user name and home directory, and swaps or appends one user's line in the file's text,
// all in memory. replace_user_line cuts the text into lines, then into tokens that remember their
// line, because entries are groups of four tokens while the edit works on whole lines. `result` is
// built only after the checks pass, so a refusal leaves it untouched. The same is_space splits
// tokens and vets names, so an accepted name is always one token.
bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool has_space_or_control(std::string_view text)
{
    // The cast keeps bytes from 0x80 up, as in UTF-8 text, from counting as control bytes where
    // char is signed.
    for (const char c : text)
        if (is_space(c) || static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return true;
    return false;
}

struct token {
    // Points into the caller's text, which must outlive the token.
    std::string_view text;
    size_t line;  // index of the line it stands on
};

}  // namespace

std::string user_name_problem(std::string_view name)
{
    if (name.empty())
        return "the user name is empty";
    if (name.size() > 64)
        return "the user name is longer than 64 characters";
    if (has_space_or_control(name))
        return "the user name holds a blank or a control character";
    return "";
}

std::string home_problem(std::string_view home)
{
    if (home.empty() || home[0] != '/')
        return "the home directory must be an absolute path";
    if (has_space_or_control(home))
        return "the home directory holds a blank or a control character, which the user file cannot hold";
    return "";
}

bool replace_user_line(const std::string &text, std::string_view name, const std::string &line,
                       std::string &result, bool &replaced, std::string &error)
{
    // The file's lines, without their line ends.
    std::vector<std::string_view> lines;
    // A final newline adds no empty line: "a\nb" and "a\nb\n" both give two lines.
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(std::string_view(text).substr(start, end - start));
        start = end + 1;
    }
    std::vector<token> tokens;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string_view l = lines[i];
        for (size_t p = 0; p < l.size();) {
            while (p < l.size() && is_space(l[p]))
                ++p;
            const size_t start = p;
            while (p < l.size() && !is_space(l[p]))
                ++p;
            if (p > start)
                tokens.push_back({l.substr(start, p - start), i});
        }
    }
    // A file without words passes, and the new line is then appended.
    if (tokens.size() % 4 != 0) {
        error = "the file holds " + std::to_string(tokens.size()) +
                " words, not groups of four (name, password, unused, home); mend it by hand first";
        return false;
    }
    // corvad takes the first group of that name.
    size_t replace = lines.size();
    // Steps by whole groups, so a password or home equal to the name does not match.
    for (size_t g = 0; g < tokens.size(); g += 4) {
        if (tokens[g].text != name)
            continue;
        const size_t at = tokens[g].line;
        size_t on_line = 0;
        for (const token &t : tokens)
            on_line += t.line == at;
        // Line numbers never fall from token to token, so if the fourth token is on this line, the
        // whole group is. The count of 4 then rules out a neighbour's words, which replacing the
        // line would delete.
        if (tokens[g + 3].line != at || on_line != 4) {
            error = "the entry of " + std::string(name) + " does not stand alone on line " + std::to_string(at + 1) +
                    "; mend the file by hand first";
            return false;
        }
        replace = at;
        break;
    }
    result.clear();
    for (size_t i = 0; i < lines.size(); ++i) {
        result.append(i == replace ? std::string_view(line) : lines[i]);
        // Ends even a last line that had no newline, so an appended entry starts on its own line.
        result += '\n';
    }
    // `replace` still equals lines.size() when no group had the name.
    replaced = replace != lines.size();
    if (!replaced)
        result += line + "\n";
    return true;
}

}  // namespace corvadctl
