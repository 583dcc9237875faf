#include "resultfile/result_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <system_error>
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
    const int mode = keepExisting ? O_EXCL : O_TRUNC;
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | mode | O_NONBLOCK | O_CLOEXEC, 0666);
    if (descriptor < 0) throwFileError(errno == ENXIO ? EACCES : errno);  // ENXIO: a FIFO without reader, a socket

    struct stat status {};
    int error = 0;
    if (::fstat(descriptor, &status) != 0)
        error = errno;
    else if (!S_ISREG(status.st_mode))
        error = EACCES;
    else if (const int flags = ::fcntl(descriptor, F_GETFL);
             flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0)
        error = errno;
    if (error != 0) {
        ::close(descriptor);
        throwFileError(error);
    }
    return descriptor;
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
    wholeLinesSize_ = 0;
    writeLine(timeStamp());
}

void ResultFile::openAt(const std::filesystem::path& path, bool overwrite)
{
    close();
    descriptor_ = openForWriting(path, !overwrite);
    path_ = path;
    wholeLinesSize_ = 0;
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
    std::string line(text);
    line += "\r\n";
    std::size_t written = 0;
    while (written < line.size()) {
        const ssize_t count = ::write(descriptor_, line.data() + written, line.size() - written);
        if (count > 0) {
            written += static_cast<std::size_t>(count);
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        const int error = count < 0 ? errno : EIO;
        // A piece of a line would read as a hit that was never listed: keep whole lines only.
        if (written > 0 && ::ftruncate(descriptor_, static_cast<off_t>(wholeLinesSize_)) == 0)
            ::lseek(descriptor_, static_cast<off_t>(wholeLinesSize_), SEEK_SET);
        throwFileError(error);
    }
    wholeLinesSize_ += line.size();
}

std::string ResultFile::timeStamp() const { return formatTimeStamp(clock_(), localeName_); }

}  // namespace quendrix
