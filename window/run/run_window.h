#pragma once

#include <string>

namespace quendrix {

/// The answer to a confirmation question; None when the dialog was closed without a button.
enum class Answer { Yes, No, None };

/// What a search run needs of the window. All texts are UTF-8.
class RunWindow {
public:
    virtual ~RunWindow() = default;
    /// Asks a modal confirmation question.
    virtual Answer ask(const std::string& question) = 0;
    /// Shows a modal information message and returns when the user has pressed OK.
    virtual void inform(const std::string& message) = 0;
    virtual void clearList() = 0;
    virtual void appendToList(const std::string& line) = 0;
};

/// Asks the operating system to shut the computer down; the outcome is not reported.
class ShutdownService {
public:
    virtual ~ShutdownService() = default;
    virtual void requestShutdown() = 0;
};

}  // namespace quendrix
