// The watch that restarts a hook Windows removed, with the hook library and
// the system's last-input time replaced at their link seams: the fake hook
// runs until stopped and delivers nothing, while the last input moves on.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <string>
#include <thread>

#include "capture/input_hook.h"
#include "control/settings.h"
#include "eventually.h"
#include "fake_uiohook.h"

namespace {

std::atomic<bool> input_moves{false};
std::atomic<int> hook_thread_priority{THREAD_PRIORITY_NORMAL};
std::atomic<int> looks{0};  // the watch asks for the last input once a look

BOOL WINAPI last_input(LASTINPUTINFO *info) {
  info->dwTime = input_moves.load() ? GetTickCount() : 0;
  ++looks;
  return TRUE;
}

// A game's window in the foreground, of a process that runs as
// administrator while this one does not: the system's answers about the
// foreground window, the process and the tokens replaced at their import
// entries for the made-up handles, the real ones for every other.
std::atomic<bool> game_in_front{false};
const HWND game_window = reinterpret_cast<HWND>(0x4240);
const HANDLE game_process = reinterpret_cast<HANDLE>(0x4244), own_token = reinterpret_cast<HANDLE>(0x4248),
             game_token = reinterpret_cast<HANDLE>(0x424c);
constexpr DWORD game_pid = 0x4242;

template <typename F>
F real(const char *module, const char *name) {
  return reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(GetModuleHandleA(module), name)));
}

HWND WINAPI foreground() { return game_in_front.load() ? game_window : nullptr; }
DWORD WINAPI window_pid(HWND window, DWORD *pid) {
  if (window != game_window)
    return real<DWORD(WINAPI *)(HWND, DWORD *)>("user32", "GetWindowThreadProcessId")(window, pid);
  *pid = game_pid;
  return 1;
}
HANDLE WINAPI open_process(DWORD access, BOOL inherit, DWORD pid) {
  if (pid == game_pid) return game_process;
  return real<HANDLE(WINAPI *)(DWORD, BOOL, DWORD)>("kernel32", "OpenProcess")(access, inherit, pid);
}
BOOL WINAPI open_token(HANDLE process, DWORD access, HANDLE *token) {
  if (process == game_process || process == GetCurrentProcess()) {
    *token = process == game_process ? game_token : own_token;
    return TRUE;
  }
  return real<BOOL(WINAPI *)(HANDLE, DWORD, HANDLE *)>("advapi32", "OpenProcessToken")(process, access,
                                                                                       token);
}
BOOL WINAPI token_information(HANDLE token, TOKEN_INFORMATION_CLASS kind, void *information, DWORD size,
                              DWORD *returned) {
  if ((token == game_token || token == own_token) && kind == TokenElevation &&
      size >= sizeof(TOKEN_ELEVATION)) {
    static_cast<TOKEN_ELEVATION *>(information)->TokenIsElevated = token == game_token;
    *returned = sizeof(TOKEN_ELEVATION);
    return TRUE;
  }
  return real<BOOL(WINAPI *)(HANDLE, TOKEN_INFORMATION_CLASS, void *, DWORD, DWORD *)>(
      "advapi32", "GetTokenInformation")(token, kind, information, size, returned);
}
BOOL WINAPI image_name(HANDLE process, DWORD flags, wchar_t *path, DWORD *length) {
  if (process != game_process)
    return real<BOOL(WINAPI *)(HANDLE, DWORD, wchar_t *, DWORD *)>("kernel32", "QueryFullProcessImageNameW")(
        process, flags, path, length);
  const wchar_t name[] = L"C:\\Games\\Shooter\\shooter.exe";
  std::copy(std::begin(name), std::end(name), path);
  *length = static_cast<DWORD>(std::size(name) - 1);
  return TRUE;
}
BOOL WINAPI close_handle(HANDLE handle) {
  if (handle == game_process || handle == game_token || handle == own_token) return TRUE;
  return real<BOOL(WINAPI *)(HANDLE)>("kernel32", "CloseHandle")(handle);
}

}  // namespace

extern "C" {
void *__imp_GetLastInputInfo = reinterpret_cast<void *>(&last_input);
void *__imp_GetForegroundWindow = reinterpret_cast<void *>(&foreground);
void *__imp_GetWindowThreadProcessId = reinterpret_cast<void *>(&window_pid);
void *__imp_OpenProcess = reinterpret_cast<void *>(&open_process);
void *__imp_OpenProcessToken = reinterpret_cast<void *>(&open_token);
void *__imp_GetTokenInformation = reinterpret_cast<void *>(&token_information);
void *__imp_QueryFullProcessImageNameW = reinterpret_cast<void *>(&image_name);
void *__imp_CloseHandle = reinterpret_cast<void *>(&close_handle);
}

namespace {

using namespace std::chrono_literals;

uiohook_event enabled() {
  uiohook_event e{};
  e.type = EVENT_HOOK_ENABLED;
  return e;
}

class HookWatch : public testing::Test {
 protected:
  void SetUp() override {
    fake_hook = {};
    fake_hook.events = {enabled()};
    fake_hook.runs_until_stopped = true;
    fake_hook.on_run = [] { hook_thread_priority.store(GetThreadPriority(GetCurrentThread())); };
    fake_hook_runs.store(0);
    client_config = {};
    client_config.keyboard = 1;
    testing::internal::CaptureStdout();
  }
  std::string run_until(int runs) {
    bool ok = false;
    std::thread hook([&] { ok = input_hook_start(); });
    const bool reached = eventually([&] { return fake_hook_runs.load() >= runs; }, 5000ms);
    const int looked = looks.load();  // the watch has looked several times since
    EXPECT_TRUE(eventually([&] { return looks.load() >= looked + 6; }, 10000ms));
    input_hook_stop();
    hook.join();
    EXPECT_TRUE(reached) << "the hook ran " << fake_hook_runs.load() << " times";
    EXPECT_TRUE(ok);
    hook_running.exchange(false);
    return testing::internal::GetCapturedStdout();
  }
};

constexpr const char *removed_line =
    "info: Windows had removed the keyboard and mouse hook (it did not answer in time); starting it again\n";

size_t count_of(const std::string &text, const std::string &part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST_F(HookWatch, AHookThatDeliversNothingWhileInputMovesIsStartedAgain) {
  // Set before the hook starts, so the watch sees moving input from its first look.
  input_moves.store(true);
  const std::string out = run_until(2);
  input_moves.store(false);
  EXPECT_EQ(fake_hook_runs.load(), 2) << "once more; the next report waits twice as long";
  EXPECT_EQ(count_of(out, removed_line), 1u) << out;
  EXPECT_EQ(count_of(out, "info: uiohook started\n"), 2u) << out;
  EXPECT_EQ(count_of(out, "info: uiohook stopped\n"), 1u) << "the restart is no stop: " << out;
  EXPECT_EQ(hook_thread_priority.load(), THREAD_PRIORITY_ABOVE_NORMAL);
}

TEST_F(HookWatch, AWindowOfAProgramRunAsAdministratorInFrontIsSaidOnce) {
  game_in_front.store(true);
  const std::string out = run_until(1);
  game_in_front.store(false);
  EXPECT_EQ(count_of(out,
                     "info: shooter.exe runs as administrator: Windows keeps its window's input from "
                     "cv_client, which does not; run cv_client as administrator too to show it\n"),
            1u)
      << out;
}

TEST_F(HookWatch, WithoutInputTheHookIsLeftAlone) {
  input_moves.store(false);
  const std::string out = run_until(1);
  EXPECT_EQ(fake_hook_runs.load(), 1);
  EXPECT_EQ(count_of(out, removed_line), 0u) << out;
  // The hook ran on its own thread, so a raised priority here would mean the wrong thread was
  // changed.
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_NORMAL)
      << "the test's own thread untouched";
}

}  // namespace
