#pragma once

#include <string>

namespace quendrix::testing::german {

// The German texts the user sees, written out here rather than taken from the program's own
// constants, so that a typo in one of those fails a test.

inline const std::string StepQuestion =
    "Möchten Sie die Berechnung in Schritte zu 100 Milliarden Zahlen machen? (Dauer pro Schritt: ca. 12 Stunden)?";
inline const std::string SaveQuestion = "Sollen die Ergebnisse in ein Textdokument gespeichert werden?";
inline const std::string ShutdownQuestion = "Soll der Computer nach der Berechnung heruntergefahren werden?";
inline const std::string StartRejected =
    "Es wird mit dem ersten möglichen Wert für diesen Zahlenbereich gestartet, da ihre eingegebene Startzahl "
    "außerhalb des angegebenen Bereichs liegt.";

inline std::string completion(unsigned foundCount)
{
    return "In dem von Ihnen angegebenen Bereich gibt es " + std::to_string(foundCount) + " Narziss-Zahlen";
}

inline std::string overwriteQuestion(int fileNumber)
{
    return "Möchten Sie die Datei narzissen" + std::to_string(fileNumber) + ".txt überschreiben?";
}

inline std::string lastNumberLine(const std::string& number) { return "Die letzte Zahl der Berechnung war " + number; }

}  // namespace quendrix::testing::german
