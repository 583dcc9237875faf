#include "storage/resultfile/result_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <utility>

namespace quendrix {

FileError::FileError(int errorCode, const std::string& text) : std::runtime_error(text), code_(errorCode) {}

std::string fileErrorText(int errorCode)
{
    switch (errorCode) {
    case ENOENT:
    case ENOTDIR:
        return "Datei nicht gefunden";
    case ENAMETOOLONG:
    case EINVAL:
        return "Ungültiger Dateiname";
    case EMFILE:
    case ENFILE:
        return "Zu viele geöffnete Dateien";
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
        return "Dateizugriff verweigert";
    case ENOSPC:
    case EDQUOT:
        return "Zu wenig Speicherplatz";
    default:
        return "E/A-Fehler " + std::to_string(errorCode);
    }
}

namespace {

[[noreturn]] void throwFileError(int errorCode) { throw FileError(errorCode, fileErrorText(errorCode)); }

/// Beyond a file-size limit the system sends SIGXFSZ, which ends the program unless it is
/// ignored; ignored, the write fails with EFBIG like any other file error. A handler of the
/// program's own is left alone.
void ignoreFileSizeSignal()
{
    struct sigaction current {};
    if (::sigaction(SIGXFSZ, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) ::signal(SIGXFSZ, SIG_IGN);
}

/// Opens the path for writing, created or truncated; with keepExisting, an existing path fails
/// with EEXIST instead. Only a regular file can hold the results: anything else fails as a
/// directory does, and the open never waits for a FIFO's reader.
int openForWriting(const std::filesystem::path& path, bool keepExisting = false)
{
    ignoreFileSizeSignal();
    const storage::OpenedFile opened = storage::openRegularFile(path,
                                                                O_WRONLY | O_CREAT | (keepExisting ? O_EXCL : O_TRUNC));
    if (opened.error == storage::NotRegularFile) throwFileError(EACCES);
    if (opened.error != 0) throwFileError(opened.error);
    return opened.descriptor;
}

void closeChecked(int descriptor)
{
    if (::close(descriptor) != 0) throwFileError(errno);
}

/// An existing directory of that name counts as no file.
bool fileExists(const std::filesystem::path& path)
{
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    return std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

}  // namespace

ResultFile::ResultFile(LocalClock clock, std::string localeName)
    : clock_(std::move(clock)), localeName_(std::move(localeName))
{
}

ResultFile::~ResultFile() { close(); }

std::filesystem::path ResultFile::pathFor(const std::filesystem::path& startDir, std::uint8_t fileNumber)
{
    return startDir / ("narzissen" + std::to_string(fileNumber) + ".txt");
}

void ResultFile::chooseAndOpen(const std::filesystem::path& startDir, const ConfirmOverwrite& confirm)
{
    close();
    // A relative path would land in whatever directory is current now.
    if (startDir.empty()) throwFileError(ENOENT);
    for (std::uint8_t fileNumber = 0;; ++fileNumber) {
        const auto candidate = pathFor(startDir, fileNumber);
        if (!fileExists(candidate)) {
            closeChecked(openForWriting(candidate));
            path_ = candidate;
            break;
        }
        if (confirm("Möchten Sie die Datei narzissen" + std::to_string(fileNumber) + ".txt überschreiben?")) {
            path_ = candidate;
            break;
        }
    }
    descriptor_ = openForWriting(path_);
    lines_ = storage::LineAppender(descriptor_, 0, false);
    writeLine(timeStamp());
}

void ResultFile::openAt(const std::filesystem::path& path, bool overwrite)
{
    close();
    descriptor_ = openForWriting(path, !overwrite);
    path_ = path;
    lines_ = storage::LineAppender(descriptor_, 0, false);
    writeLine(timeStamp());
}

void ResultFile::writeHit(std::string_view candidateText) { writeLine(candidateText); }

void ResultFile::finish(std::uint64_t lastNumber)
{
    finish([lastNumber] { return lastNumber; });
}

void ResultFile::finish(const LastNumber& lastNumber)
{
    writeLine(timeStamp());
    writeLastNumberAndClose(std::to_string(lastNumber()));
}

void ResultFile::finish(std::string_view lastNumberText)
{
    writeLine(timeStamp());
    writeLastNumberAndClose(lastNumberText);
}

void ResultFile::writeLastNumberAndClose(std::string_view lastNumberText)
{
    writeLine("Die letzte Zahl der Berechnung war " + std::string(lastNumberText));
    closeChecked(std::exchange(descriptor_, -1));
}

void ResultFile::close() noexcept
{
    if (descriptor_ >= 0) ::close(std::exchange(descriptor_, -1));
}

void ResultFile::writeLine(std::string_view text)
{
    // A piece of a line would read as a hit that was never listed: the appender keeps whole lines only.
    std::string line(text);
    line += "\r\n";
    if (const int error = lines_.append(line)) throwFileError(error);
}

std::string ResultFile::timeStamp() const { return formatTimeStamp(clock_(), localeName_); }

}  // namespace quendrix
