#pragma once

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace quendrix::testing {

/// Whether the tests run under AddressSanitizer, where searches take many times as long: some tests
/// then search less.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool UnderSanitizers = true;
#else
inline constexpr bool UnderSanitizers = false;
#endif

/// A fresh directory under the system's temporary directory, removed again with its contents.
class TempDir {
public:
    TempDir()
    {
        std::random_device random;
        path_ = std::filesystem::temp_directory_path() /
                ("quendrix-test-" + std::to_string(random()) + std::to_string(random()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

inline std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeFile(const std::filesystem::path& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

/// 14 March 2006, 21:07:33: the moment every test clock shows.
inline std::tm fixedTime()
{
    std::tm time{};
    time.tm_year = 2006 - 1900;
    time.tm_mon = 2;
    time.tm_mday = 14;
    time.tm_hour = 21;
    time.tm_min = 7;
    time.tm_sec = 33;
    time.tm_wday = 2;
    time.tm_yday = 72;
    return time;
}

/// The time stamp line of fixedTime() in the C locale.
inline constexpr const char* FixedStamp = "03/14/06 - 21:07:33";

}  // namespace quendrix::testing
