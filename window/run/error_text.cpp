/*
 * Adds a closing full stop by comparing the last byte with '.'.
 */
#include "window/run/error_text.h"

namespace quendrix {

std::string errorBoxText(const std::string& message)
{
    // Without the cast, UTF-8 bytes above 0x7F could compare as negative.
    if (message.empty() || static_cast<unsigned char>(message.back()) <= '.') return message;
    return message + ".";
}

}  // namespace quendrix
