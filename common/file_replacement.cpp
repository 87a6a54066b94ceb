// common/file_replacement.cpp — the temporary file beside the target and its swap.
#include "common/file_replacement.h"

#include <cstdio>
#include <cstring>

#include "pc/dos/dos.h"

namespace kav {

namespace {

// Length of the directory part of a DOS path: up to the last "\", "/" or drive colon.
size_t directoryLength(const char* path) {
    // The length counts the separator itself: "C:\A\B.TIF" gives 5, "C:B.TIF" 2 and a bare name 0,
    // so a name can be appended directly.
    size_t length = 0;
    for (size_t i = 0; path[i]; ++i)
        if (path[i] == '\\' || path[i] == '/' || path[i] == ':')
            length = i + 1;
    return length;
}

constexpr int kTemporaryNames = 100; // "KAVNEW00.TMP" to "KAVNEW99.TMP"

// Removes the temporary files in the directory of `replacement` that no live write owns:
// a write that was killed left them. A live write's file refuses to go (it is being
// written: a sharing violation), and so does the one just made.
void removeLeftTemporaryFiles(const FileReplacement& replacement, size_t directory) {
    char pattern[80];
    std::memcpy(pattern, replacement.temporaryName, directory);
    std::memcpy(pattern + directory, "KAVNEW??.TMP", 13);
    pc::dos::FindData found{};
    void* const savedDta = pc::dos::getDta();
    pc::dos::setDta(&found);
    char names[kTemporaryNames][13];
    int count = 0;
    for (uint16_t error = pc::dos::findFirst(pattern, 0);
         error == pc::dos::Ok && count < kTemporaryNames; error = pc::dos::findNext())
        std::memcpy(names[count++], found.name, 13);
    pc::dos::setDta(savedDta);
    char name[80];
    std::memcpy(name, pattern, directory);
    for (int i = 0; i < count; ++i) {
        std::memcpy(name + directory, names[i], 13);
        if (std::strcmp(name, replacement.temporaryName) != 0)
            pc::dos::remove(name);
    }
}

} // namespace

uint16_t beginReplacement(const char* targetName, FileReplacement& replacement) {
    replacement.handle = 0;
    replacement.targetName[0] = replacement.temporaryName[0] = 0;
    size_t length = std::strlen(targetName);
    size_t directory = directoryLength(targetName);
    if (length >= sizeof(replacement.targetName) ||
        directory + 13 > sizeof(replacement.temporaryName))
        return pc::dos::PathNotFound;
    std::memcpy(replacement.targetName, targetName, length + 1);

    uint16_t attributes = 0;
    if (pc::dos::getAttributes(targetName, attributes) == pc::dos::Ok &&
        (attributes & (pc::dos::ReadOnly | pc::dos::Directory)))
        return pc::dos::AccessDenied;

    std::memcpy(replacement.temporaryName, targetName, directory);
    for (int number = 0; number < kTemporaryNames; ++number) {
        std::snprintf(replacement.temporaryName + directory, 13, "KAVNEW%02d.TMP", number);
        uint16_t error = pc::dos::createNew(replacement.temporaryName, 0, replacement.handle);
        // A name that a killed write left is taken again; a live write's is passed over.
        if (error == pc::dos::FileExists &&
            pc::dos::remove(replacement.temporaryName) == pc::dos::Ok)
            error = pc::dos::createNew(replacement.temporaryName, 0, replacement.handle);
        if (error != pc::dos::FileExists) {
            if (error != pc::dos::Ok) {
                replacement.handle = 0;
                replacement.temporaryName[0] = 0;
                return error;
            }
            removeLeftTemporaryFiles(replacement, directory);
            return error;
        }
    }
    replacement.handle = 0;
    replacement.temporaryName[0] = 0;
    return pc::dos::FileExists;
}

uint16_t writeReplacement(FileReplacement& replacement, const void* data, uint16_t count) {
    if (replacement.handle == 0)
        return pc::dos::InvalidHandle;
    uint16_t done = 0;
    // An error leaves the temporary file open; the caller ends it with abandonReplacement.
    if (uint16_t error = pc::dos::write(replacement.handle, data, count, done))
        return error;
    return done == count ? uint16_t(pc::dos::Ok) : uint16_t(pc::dos::DiskFull);
}

// The new file takes the target's place while it is still open, so that its write lock
// holds until it no longer is a temporary file; then it is closed.
uint16_t finishReplacement(FileReplacement& replacement) {
    if (replacement.handle == 0)
        return pc::dos::InvalidHandle;
    uint16_t error = pc::dos::replaceFile(replacement.temporaryName, replacement.targetName);
    const uint16_t closed = pc::dos::close(replacement.handle);
    replacement.handle = 0;
    if (error != pc::dos::Ok) {
        pc::dos::remove(replacement.temporaryName);
        replacement.temporaryName[0] = 0;
        return error;
    }
    replacement.temporaryName[0] = 0;
    return closed;
}

void abandonReplacement(FileReplacement& replacement) {
    if (replacement.handle != 0)
        pc::dos::close(replacement.handle);
    replacement.handle = 0;
    if (replacement.temporaryName[0])
        pc::dos::remove(replacement.temporaryName);
    replacement.temporaryName[0] = 0;
}

} // namespace kav
