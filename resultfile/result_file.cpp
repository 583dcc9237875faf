#include "resultfile/result_file.h"

#include <cerrno>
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

[[noreturn]] void throwFileError(int errorCode)
{
    throw FileError(errorCode, fileErrorText(errorCode));
}

std::FILE* openForWriting(const std::filesystem::path& path)
{
    errno = 0;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) throwFileError(errno != 0 ? errno : EIO);
    return file;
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
    for (std::uint8_t fileNumber = 0;; ++fileNumber) {
        const auto candidate = pathFor(startDir, fileNumber);
        if (!fileExists(candidate)) {
            std::FILE* created = openForWriting(candidate);
            if (std::fclose(created) != 0) throwFileError(errno);
            path_ = candidate;
            break;
        }
        if (confirm("Möchten Sie die Datei narzissen" + std::to_string(fileNumber) + ".txt überschreiben?")) {
            path_ = candidate;
            break;
        }
    }
    file_ = openForWriting(path_);
    writeLine(timeStamp());
}

void ResultFile::writeHit(std::string_view candidateText) { writeLine(candidateText); }

void ResultFile::finish(std::uint64_t lastNumber)
{
    writeLine(timeStamp());
    writeLine("Die letzte Zahl der Berechnung war " + std::to_string(lastNumber));
    std::FILE* file = std::exchange(file_, nullptr);
    if (std::fclose(file) != 0) throwFileError(errno);
}

void ResultFile::close() noexcept
{
    if (file_ != nullptr) std::fclose(std::exchange(file_, nullptr));
}

void ResultFile::writeLine(std::string_view text)
{
    errno = 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), file_) == text.size() &&
                         std::fwrite("\r\n", 1, 2, file_) == 2 && std::fflush(file_) == 0;
    if (!written) throwFileError(errno != 0 ? errno : EIO);
}

std::string ResultFile::timeStamp() const { return formatTimeStamp(clock_(), localeName_); }

}  // namespace quendrix
