/*
 * Carries one search from the user's answers to its closing step. The answers settle whether to
 * save, shut down or search in steps; the computed range is then scanned, and each hit goes to the
 * list and to the result file if that is open. The file is finished before the shutdown request or
 * the completion message.
 */
#include "window/run/button_run.h"

#include <optional>

namespace quendrix {

std::string texts::completion(unsigned foundCount)
{
    return "In dem von Ihnen angegebenen Bereich gibt es " + std::to_string(foundCount) + " Narziss-Zahlen";
}

namespace {

/// Closes the result file when a run leaves early, so every hit written so far is kept.
class CloseOnExit {
public:
    explicit CloseOnExit(ResultFile& file) : file_(file) {}
    ~CloseOnExit() { file_.close(); }
    CloseOnExit(const CloseOnExit&) = delete;
    CloseOnExit& operator=(const CloseOnExit&) = delete;

private:
    ResultFile& file_;
};

}  // namespace

void runButtonPress(const SearchInputs& inputs, ProgramState& state, RunWindow& window, ShutdownService& shutdown,
                    std::string_view decimalSeparator)
{
    // An upper count of 10 ends the range at 10^10, less than one step of 10^11, so the question
    // would change nothing.
    const bool stepMode = inputs.upper >= 11 && window.ask(texts::StepQuestion) == Answer::Yes;

    // Reset because the shutdown question is skipped when nothing is saved; an earlier Yes would
    // otherwise carry over.
    state.ShutdownAfterRun = false;
    switch (window.ask(texts::SaveQuestion)) {
    case Answer::Yes:
        state.SaveResults = true;
        break;
    case Answer::No:
        state.SaveResults = false;
        break;
    // Without an answer, SaveResults keeps its value from before this press.
    case Answer::None:
        break;
    }
    if (state.SaveResults) state.ShutdownAfterRun = window.ask(texts::ShutdownQuestion) == Answer::Yes;

    window.clearList();

    const auto startText = inputs.startNumberChecked ? std::optional<std::string>(inputs.startText) : std::nullopt;
    const ComputedRange computed = computeRange(inputs.lower, inputs.upper, startText, stepMode, decimalSeparator);
    if (computed.startRejected) window.inform(texts::StartRejected);

    // Created before the file is opened, so an exception from opening, scanning or finishing still
    // closes it during unwinding.
    CloseOnExit closeOnExit(state.ResultFile);
    if (state.SaveResults)
        state.ResultFile.chooseAndOpen(
            state.StartDir, [&](const std::string& question) { return window.ask(question) == Answer::Yes; });

    const ScanResult result = scan(computed.range, [&](std::string_view hit) {
        if (state.ResultFile.isOpen()) state.ResultFile.writeHit(hit);
        window.appendToList(std::string(hit));
    });

    // The closing stamp goes first: a start of 2^64 or more has no last number to name.
    if (state.SaveResults) state.ResultFile.finish([&] { return lastNumber(result.handedBack); });

    if (state.ShutdownAfterRun) {
        shutdown.requestShutdown();
        return;
    }
    window.inform(texts::completion(result.foundCount));
}

}  // namespace quendrix
