#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "storage/line_file.h"
#include "storage/resultfile/time_stamp.h"

namespace quendrix {

/// A failed file operation; what() is the German text of the error box.
class FileError : public std::runtime_error {
public:
    FileError(int errorCode, const std::string& text);
    int errorCode() const { return code_; }

private:
    int code_;
};

/// The error box text for an operating-system error code (errno).
std::string fileErrorText(int errorCode);

/// Asks whether an existing result file may be overwritten; true only for a Yes.
using ConfirmOverwrite = std::function<bool(const std::string& question)>;

/// Gives the number for the last-number line; it may throw when there is no such number.
using LastNumber = std::function<std::uint64_t()>;

/// The numbered result file narzissen<k>.txt of a saving run: opening time stamp, one line per
/// hit, closing time stamp and the last-number line, every line ending in CR LF. A write that
/// fails leaves whole lines only, and a file-size limit makes a write fail instead of ending
/// the program.
class ResultFile {
public:
    explicit ResultFile(LocalClock clock = systemLocalTime, std::string localeName = "");
    ~ResultFile();
    ResultFile(const ResultFile&) = delete;
    ResultFile& operator=(const ResultFile&) = delete;

    /// Chooses narzissen<k>.txt in startDir from k = 0 on, asking before it overwrites an
    /// existing file, then opens it for writing and writes the opening time stamp. Opening
    /// never blocks: a FIFO, a device or a directory in the way fails with
    /// "Dateizugriff verweigert". An empty startDir stands for a working directory that could
    /// not be read at start-up and fails with "Datei nicht gefunden" before any question.
    void chooseAndOpen(const std::filesystem::path& startDir, const ConfirmOverwrite& confirm);

    /// Opens `path` itself for writing and writes the opening time stamp. A file that exists
    /// is left alone, and the open fails with EEXIST, unless `overwrite` is set. Opening never
    /// blocks, as in chooseAndOpen().
    void openAt(const std::filesystem::path& path, bool overwrite);

    /// Writes one hit line; it reaches the operating system at once.
    void writeHit(std::string_view candidateText);

    /// Writes the closing time stamp and the last-number line, then closes the file.
    void finish(std::uint64_t lastNumber);
    /// As finish(std::uint64_t), with the number asked for after the closing stamp is written:
    /// when it throws, the stamp stays in the file.
    void finish(const LastNumber& lastNumber);
    /// As finish(std::uint64_t), for a number of any size given as its decimal digits.
    void finish(std::string_view lastNumberText);

    /// Closes the file if it is open, keeping every line written so far.
    void close() noexcept;

    bool isOpen() const { return descriptor_ >= 0; }
    const std::filesystem::path& path() const { return path_; }

    static std::filesystem::path pathFor(const std::filesystem::path& startDir, std::uint8_t fileNumber);

private:
    void writeLine(std::string_view text);
    void writeLastNumberAndClose(std::string_view lastNumberText);
    std::string timeStamp() const;

    LocalClock clock_;
    std::string localeName_;
    std::filesystem::path path_;
    int descriptor_ = -1;
    storage::LineAppender lines_;
};

}  // namespace quendrix
