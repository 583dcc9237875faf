#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "storage/resultfile/result_file.h"
#include "window/run/run_range.h"
#include "window/run/run_window.h"

namespace quendrix {

/// Values the program keeps from start to end.
struct ProgramState {
    std::filesystem::path StartDir;
    bool SaveResults = false;
    bool ShutdownAfterRun = false;
    quendrix::ResultFile ResultFile;
};

/// What the window holds when the button is pressed.
struct SearchInputs {
    DigitCount lower = 3;
    DigitCount upper = 3;
    bool startNumberChecked = false;
    std::string startText;
};

namespace texts {
inline constexpr const char* StepQuestion =
    "Möchten Sie die Berechnung in Schritte zu 100 Milliarden Zahlen machen? (Dauer pro Schritt: ca. 12 Stunden)?";
inline constexpr const char* SaveQuestion = "Sollen die Ergebnisse in ein Textdokument gespeichert werden?";
inline constexpr const char* ShutdownQuestion = "Soll der Computer nach der Berechnung heruntergefahren werden?";
inline constexpr const char* StartRejected =
    "Es wird mit dem ersten möglichen Wert für diesen Zahlenbereich gestartet, da ihre eingegebene Startzahl "
    "außerhalb des angegebenen Bereichs liegt.";
std::string completion(unsigned foundCount);
}  // namespace texts

/// One press of the search button: questions, scan, list, result file, and the closing message
/// or shutdown request. Errors propagate as exceptions carrying the German text (RunError::text(),
/// FileError::what()); the result file is closed on every path. decimalSeparator is the user's,
/// in UTF-8.
void runButtonPress(const SearchInputs& inputs, ProgramState& state, RunWindow& window, ShutdownService& shutdown,
                    std::string_view decimalSeparator);

}  // namespace quendrix
