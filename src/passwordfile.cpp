#include "passwordfile.h"

#include <cerrno>

#ifdef _WIN32
#include <windows.h>
#include <sddl.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
const char lineEnd[] = "\r\n";
#else
const char lineEnd[] = "\n";
#endif

// The lines, each with its line end; with one more line end in front when the
// file's last line is unfinished, so the first new line starts a line of its own.
std::string joinLines(const std::vector<std::string> &lines, bool finishLastLine)
{
    std::size_t size = finishLastLine ? sizeof lineEnd - 1 : 0;
    for (const std::string &line : lines)
        size += line.size() + sizeof lineEnd - 1;
    std::string text;
    text.reserve(size);
    if (finishLastLine)
        text += lineEnd;
    for (const std::string &line : lines) {
        text += line;
        text += lineEnd;
    }
    return text;
}

#ifdef _WIN32

// The string form of the SID of the user this process runs as; empty on failure.
std::string currentUserSid()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return std::string();
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> user(size);
    std::string sid;
    LPSTR text = nullptr;
    if (size > 0 && GetTokenInformation(token, TokenUser, user.data(), size, &size)
        && ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER *>(user.data())->User.Sid, &text)) {
        sid = text;
        LocalFree(text);
    }
    CloseHandle(token);
    return sid;
}

HANDLE openForAppend(const std::string &path)
{
    // Owner-only from the moment of creation, like 0600 elsewhere: a protected
    // DACL that grants this user alone. An existing file keeps its own.
    const std::string sid = currentUserSid();
    PSECURITY_DESCRIPTOR ownerOnly = nullptr;
    if (sid.empty()
        || !ConvertStringSecurityDescriptorToSecurityDescriptorA(("D:P(A;;FA;;;" + sid + ")").c_str(),
                                                                 SDDL_REVISION_1, &ownerOnly, nullptr))
        return INVALID_HANDLE_VALUE;
    SECURITY_ATTRIBUTES attributes = {};
    attributes.nLength = sizeof attributes;
    attributes.lpSecurityDescriptor = ownerOnly;
    // Append access without write access: every write lands at the end.
    HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA | GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, &attributes, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    LocalFree(ownerOnly);
    return file;
}

bool endsWithoutLineEnd(HANDLE file)
{
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size) || size.QuadPart == 0)
        return false;
    LARGE_INTEGER last;
    last.QuadPart = size.QuadPart - 1;
    char c = '\n';
    DWORD got = 0;
    return SetFilePointerEx(file, last, nullptr, FILE_BEGIN) && ReadFile(file, &c, 1, &got, nullptr)
        && got == 1 && c != '\n';
}

#else

// Runs a system call again for as long as a signal interrupts it.
template <typename Call>
auto retryInterrupted(Call call)
{
    auto result = call();
    while (result == -1 && errno == EINTR)
        result = call();
    return result;
}

int openForAppend(const std::string &path)
{
    // Owner-only from the moment of creation; an existing file keeps its mode.
    auto openAs = [&path](int access) {
        return retryInterrupted(
            [&] { return ::open(path.c_str(), access | O_APPEND | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR); });
    };
    const int fd = openAs(O_RDWR);
    if (fd >= 0 || errno != EACCES)
        return fd;
    // A write-only file can still be appended to, only not checked for its last byte.
    return openAs(O_WRONLY);
}

bool endsWithoutLineEnd(int fd)
{
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0)
        return false;
    char last = '\n';
    const ssize_t got = retryInterrupted([&] { return pread(fd, &last, 1, info.st_size - 1); });
    return got == 1 && last != '\n';
}

#endif

} // namespace

#ifdef _WIN32

bool appendLines(const std::string &path, const std::vector<std::string> &lines)
{
    HANDLE file = openForAppend(path);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const std::string text = joinLines(lines, !lines.empty() && endsWithoutLineEnd(file));
    bool ok = true;
    const char *data = text.data();
    std::size_t left = text.size();
    while (ok && left > 0) {
        DWORD written = 0;
        const DWORD part = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
        ok = WriteFile(file, data, part, &written, nullptr) && written > 0;
        data += written;
        left -= written;
    }
    ok = ok && FlushFileBuffers(file);
    return CloseHandle(file) && ok;
}

#else

bool appendLines(const std::string &path, const std::vector<std::string> &lines)
{
    const int fd = openForAppend(path);
    if (fd < 0)
        return false;
    const std::string text = joinLines(lines, !lines.empty() && endsWithoutLineEnd(fd));
    bool ok = true;
    const char *data = text.data();
    std::size_t left = text.size();
    // One write normally takes it all; loop only for the rare short write.
    while (ok && left > 0) {
        const ssize_t written = retryInterrupted([&] { return ::write(fd, data, left); });
        ok = written > 0;
        if (ok) {
            data += written;
            left -= static_cast<std::size_t>(written);
        }
    }
    if (ok) {
        // Devices and pipes cannot be synced; that is no loss of data.
        ok = retryInterrupted([fd] { return ::fsync(fd); }) == 0 || errno == EINVAL || errno == EROFS;
    }
    // A failed close can mean unwritten data (network file systems): not a success.
    const bool closed = ::close(fd) == 0;
    return ok && closed;
}

#endif
