// One JSON document per --json run, whichever way the run ends.
#include "output/JsonAnswer.h"

#include "output/JsonWriter.h"

#include <cstdio>
#include <optional>
#include <utility>

namespace {

struct JsonAnswer {
    std::string command;
    std::string rtmVersion;
    bool printed = false;
    std::string failure; // the first failure reported
};

std::optional<JsonAnswer>& Answer() {
    static std::optional<JsonAnswer> answer;
    return answer;
}

void WriteLine(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

void ExpectJsonAnswer(std::string_view command, std::string rtmVersion) {
    Answer() = JsonAnswer{std::string(command), std::move(rtmVersion), false, {}};
}

bool JsonAnswerExpected() {
    return Answer().has_value();
}

void PrintJsonDocument(const std::string& document) {
    if (Answer() && Answer()->printed) {
        std::fputs("rtm: a second JSON document was dropped\n", stderr);
        return;
    }
    WriteLine(document);
    if (Answer()) {
        Answer()->printed = true;
    }
}

void ReportFailure(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    if (Answer() && Answer()->failure.empty()) {
        Answer()->failure = message;
    }
}

int FinishJsonAnswer(int status) {
    if (!Answer() || Answer()->printed) {
        return status;
    }
    const JsonAnswer& answer = *Answer();
    // Every path that ends without a document reports why; this says so when one did not.
    const std::string message =
        answer.failure.empty()
            ? "the run ended with exit status " + std::to_string(status) + " and no answer"
            : answer.failure;
    PrintJsonDocument(ErrorDocument(answer.command, message, status, answer.rtmVersion));
    return status;
}
