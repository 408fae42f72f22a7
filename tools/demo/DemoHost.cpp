// The demonstration host: asks RuntimeManager.dll for engines the way a real host would and says
// in plain words what it asked for and what it got.
#include "RuntimeManager.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string SystemMessage(int32_t code) {
    char text[512] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   static_cast<DWORD>(code), 0, text, sizeof(text), nullptr);
    std::string message(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
        message.pop_back();
    }
    return message;
}

void Ask(const char* policy, const char* dllName, const char* version) {
    bool latest = std::strcmp(policy, "latest") == 0;
    int32_t useFF = std::strcmp(policy, "exact-ff") == 0 ? 1 : 0;
    std::printf("Asking for %s %s (%s%s):\n", dllName, version,
                latest ? "newest compatible" : "exact version", useFF ? ", FF variant" : "");
    std::fflush(stdout);
    int32_t error = -1;
    char path[MAX_PATH] = "";
    HMODULE engine = latest ? LoadLatestCompatibleRTE(&error, dllName, version, path, useFF)
                            : LoadExactRTE(&error, dllName, version, path, useFF);
    if (engine != nullptr) {
        std::printf("  got version %s from %s (error code %d)\n", GetZBVersion(engine), path,
                    error);
        FreeLibrary(engine); // the host owns the reference the loader took
    } else {
        std::printf("  nothing loaded: error code %d (%s)\n", error, SystemMessage(error).c_str());
    }
}

} // namespace

int main(int argc, char** argv) {
    std::printf("Backward-compatible loading right after load: %s\n",
                IsBackwardCompatibleLoadEnabled() ? "on" : "off");
    // Arguments come in threes: latest|exact|exact-ff DLLNAME VERSION.
    for (int i = 1; i + 2 < argc; i += 3) {
        Ask(argv[i], argv[i + 1], argv[i + 2]);
    }
    std::printf("Backward-compatible loading now: %s\n\n",
                IsBackwardCompatibleLoadEnabled() ? "on" : "off");
    return 0;
}
