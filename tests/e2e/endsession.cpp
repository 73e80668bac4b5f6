// Does to the window titled "Zentrel 3" what Windows does at a logout: asks
// with WM_QUERYENDSESSION whether the session may end, then tells it with
// WM_ENDSESSION whether it does. Prints "agreed" or "refused", then, as
// WM_ENDSESSION returns (when Windows ends the process), whether the window
// is "closed" or still "open"; exit status 1 when there is no such window or
// it does not answer within a minute.
#include <cstdio>

#include <windows.h>

int main()
{
    HWND window = FindWindowW(nullptr, L"Zentrel 3");
    if (!window) {
        std::puts("no window");
        return 1;
    }
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, 60000, &answer)) {
        std::puts("no answer");
        return 1;
    }
    std::puts(answer ? "agreed" : "refused");
    std::fflush(stdout);
    DWORD_PTR ignored = 0;
    if (!SendMessageTimeoutW(window, WM_ENDSESSION, answer ? TRUE : FALSE, ENDSESSION_LOGOFF, SMTO_NORMAL, 60000,
                             &ignored)) {
        std::puts("no answer");
        return 1;
    }
    std::puts(IsWindow(window) && IsWindowVisible(window) ? "open" : "closed");
    return 0;
}
