// Exception kinds of the graphics platform. Every error of the program is an
// exception carrying a fixed text in Message; there are no error codes.
#pragma once

#include <stdexcept>
#include <string>

namespace clarovex {

class Exception : public std::exception {
public:
    Exception() = default;
    explicit Exception(std::string message) : Message(std::move(message)) {}
    const char* what() const noexcept override { return Message.c_str(); }

    std::string Message;
};

// Declares an exception kind that derives from Base and only adds a name.
#define CLAROVEX_EXCEPTION(Name, Base) \
    class Name : public Base {         \
    public:                            \
        using Base::Base;              \
    }

CLAROVEX_EXCEPTION(EConvertError, Exception);
CLAROVEX_EXCEPTION(EInvalidGraphic, Exception);
CLAROVEX_EXCEPTION(EInvalidGraphicOperation, Exception);
CLAROVEX_EXCEPTION(EOutOfResources, Exception);
CLAROVEX_EXCEPTION(EOutOfMemory, Exception);
CLAROVEX_EXCEPTION(EStreamError, Exception);
CLAROVEX_EXCEPTION(EReadError, EStreamError);
CLAROVEX_EXCEPTION(EWriteError, EStreamError);
CLAROVEX_EXCEPTION(EFOpenError, EStreamError);
CLAROVEX_EXCEPTION(EFCreateError, EStreamError);
// A save that must not replace found its target there.
CLAROVEX_EXCEPTION(EFileExistsError, EFCreateError);
CLAROVEX_EXCEPTION(EInvalidCast, Exception);
CLAROVEX_EXCEPTION(EJPEGError, EInvalidGraphic);
// A settings file that exists but cannot be read as text.
CLAROVEX_EXCEPTION(EIniFileError, Exception);

// Formats a message with printf-style arguments ("%s", "%d").
std::string Format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));

}  // namespace clarovex
