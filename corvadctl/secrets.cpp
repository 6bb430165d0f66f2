// The two passwords of the administrative console: from a file named on the
// command line, or typed at the terminal without echo; never from arguments.
#include "corvadctl/secrets.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/fd_io.h"
#include "common/unique_fd.h"

namespace corvadctl {

namespace {

volatile sig_atomic_t interrupted = 0;

const char NO_TERMINAL[] = "no terminal to ask for the password";

void on_interrupt(int)
{
    interrupted = 1;
}

// Reads one line (without its line end) of at most `limit` bytes from `fd`;
// false at end of input, on error, or when a signal interrupted the read.
bool read_fd_line(int fd, std::string &out, size_t limit)
{
    out.clear();
    char c;
    for (;;) {
        const ssize_t n = read(fd, &c, 1);
        if (n < 0 && errno == EINTR && !interrupted)
            continue;
        if (n <= 0)
            return false;
        if (c == '\n')
            return true;
        if (out.size() < limit)
            out += c;
    }
}

}  // namespace

admin_secrets::~admin_secrets()
{
    explicit_bzero(admin.data(), admin.size());
    explicit_bzero(root.data(), root.size());
}

std::string secret_problem(std::string_view secret)
{
    if (secret.empty())
        return "is empty";
    if (secret.size() > SECRET_MAX)
        return "is longer than 30 characters, which ADMIN_LOGIN does not take";
    for (const char c : secret)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f)
            return "holds a blank or a control character, which ADMIN_LOGIN does not take";
    return "";
}

bool read_secrets_file(const std::string &path, admin_secrets &out, std::string &error)
{
    const gw::unique_fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid()) {
        error = "cannot open the password file " + path + ": " + strerror(errno);
        return false;
    }
    struct stat st {};
    bool ok = fstat(fd.get(), &st) == 0;
    if (!ok)
        error = "cannot read the password file " + path + ": " + strerror(errno);
    else if (!S_ISREG(st.st_mode)) {
        error = "the password file " + path + " is not a plain file";
        ok = false;
    } else if ((st.st_mode & (S_IROTH | S_IWOTH)) != 0) {
        error = "the password file " + path + " is readable or writable by others (chmod o-rw)";
        ok = false;
    }
    // Two lines: the administrative password, then root's.  A CR before the
    // line end (a file written on another system) is not part of it.
    constexpr size_t LIMIT = 4096;
    if (ok && (!read_fd_line(fd.get(), out.admin, LIMIT) || !read_fd_line(fd.get(), out.root, LIMIT))) {
        error = "the password file " + path + " must hold two lines: the administrative password, then root's";
        ok = false;
    }
    for (std::string *s : {&out.admin, &out.root})
        if (!s->empty() && s->back() == '\r')
            s->pop_back();
    return ok;
}

bool read_terminal_secret(const char *prompt, std::string &out, std::string &error)
{
    const gw::unique_fd terminal(open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY));
    const int tty = terminal.get();
    if (!terminal.valid()) {
        error = NO_TERMINAL;
        return false;
    }
    termios saved {};
    if (tcgetattr(tty, &saved) != 0) {
        error = std::string("cannot set up the terminal: ") + strerror(errno);
        return false;
    }
    // Ctrl-C while echo is off must still give the terminal back.
    struct sigaction action {}, old_int {}, old_term {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    interrupted = 0;
    sigaction(SIGINT, &action, &old_int);
    sigaction(SIGTERM, &action, &old_term);
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
    quiet.c_lflag |= ICANON;
    bool ok = tcsetattr(tty, TCSAFLUSH, &quiet) == 0 && gw::write_all(tty, prompt);
    ok = ok && read_fd_line(tty, out, 4096);
    tcsetattr(tty, TCSAFLUSH, &saved);
    (void)gw::write_all(tty, "\n");
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGTERM, &old_term, nullptr);
    if (interrupted) {
        error = "interrupted";
        return false;
    }
    if (!ok)
        error = "no password was typed";
    return ok;
}

bool read_secrets_terminal(admin_secrets &out, std::string &error)
{
    const bool ok = read_terminal_secret("Administrative password: ", out.admin, error) &&
                    read_terminal_secret("Root password: ", out.root, error);
    // The console commands can take the passwords from a file instead
    // (-a); passwd and hash cannot, so only here is that named.
    if (!ok && error == NO_TERMINAL)
        error = "no terminal to ask for the passwords; name a password file with -a FILE";
    return ok;
}

}  // namespace corvadctl
