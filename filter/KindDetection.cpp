// Kind detection: the extensions that are never tried as text.

#include "filter/KindDetection.h"

#include <cstring>

namespace kelmo {

namespace {
char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

bool equalsIgnoringAsciiCase(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (lowerAscii(*a) != lowerAscii(*b)) return false;
    }
    // At least one string has ended here, so a mere prefix fails: ".ta" against ".tar" compares
    // the terminator with 'r'.
    return *a == *b;
}
}  // namespace

bool hasExcludedExtension(const char* name) {
    // Only the last dot counts: "a.tar.gz" yields ".gz" and is not excluded, and "x.tar/file"
    // yields ".tar/file", which matches no entry.
    const char* extension = std::strrchr(name, '.');
    if (extension == nullptr) return false;
    for (const char* excluded : {".dbf", ".mdb", ".tar"}) {
        if (equalsIgnoringAsciiCase(extension, excluded)) return true;
    }
    return false;
}

}  // namespace kelmo
