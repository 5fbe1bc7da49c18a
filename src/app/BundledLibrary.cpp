#include "BundledLibrary.h"

#include "identity/DeviceFacts.h"

#include <dlfcn.h>
#include <QCoreApplication>
#include <map>
#include <string>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

std::map<std::string, std::span<const std::byte>>& provided() {
    static std::map<std::string, std::span<const std::byte>> libraries;
    return libraries;
}

std::map<std::string, void*>& loaded() {
    static std::map<std::string, void*> handles;
    return handles;
}

QString lastLoaderError() {
    const char* error = dlerror();
    return error ? QString::fromLocal8Bit(error) : QStringLiteral("unknown error");
}

#ifdef Q_OS_LINUX
// Loads the library from its bytes through an anonymous in-memory file. The pages that held
// the bytes are then given back: they were read once, and the loaded copy is what runs.
Result<void*, QString> openFromMemory(const std::string& name, std::span<const std::byte> bytes) {
    const int file = memfd_create(name.c_str(), MFD_CLOEXEC);
    if (file < 0) return std::unexpected(QStringLiteral("no in-memory file for it (%1)").arg(errno));
    for (std::size_t written = 0; written < bytes.size();) {
        const ssize_t count = ::write(file, bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            ::close(file);
            return std::unexpected(QStringLiteral("its bytes could not be written (%1)").arg(errno));
        }
        written += std::size_t(count);
    }
    // The file stays open with the library: the loader knows a library by its path, and a
    // closed descriptor's number, reused for the next library, would name this one again.
    const std::string path = "/proc/self/fd/" + std::to_string(file);
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    const QString error = handle ? QString() : lastLoaderError();
    if (!handle) ::close(file);
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const auto first = (std::uintptr_t(bytes.data()) + page - 1) & ~(page - 1);
    const auto end = std::uintptr_t(bytes.data() + bytes.size()) & ~(page - 1);
    // A hint only, which never changes the bytes, wherever they are.
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_PAGEOUT);
    if (!handle) return std::unexpected(error);
    return handle;
}
#endif

Result<void*, QString> open(const std::string& name) {
#ifdef Q_OS_LINUX
    if (const auto bytes = provided().find(name); bytes != provided().end())
        return openFromMemory(name, bytes->second);
#endif
    // A Mac bundle's PlugIns folder, beside the folder of the program.
    const QByteArray path = QStringLiteral("%1/../PlugIns/lib%2.so")
                                .arg(QCoreApplication::applicationDirPath(), QString::fromStdString(name))
                                .toLocal8Bit();
    if (void* handle = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL)) return handle;
    return std::unexpected(lastLoaderError());
}

}  // namespace

void BundledLibrary::provide(const char* name, std::span<const std::byte> bytes) {
    provided()[name] = bytes;
}

Result<void*, QString> BundledLibrary::resolve(const char* name, const char* symbol) {
    const QString library = QString::fromLatin1(name);
    auto handle = loaded().find(name);
    if (handle == loaded().end()) {
        const Result<void*, QString> opened = open(name);
        if (!opened)
            return std::unexpected(QStringLiteral("%1 can't be loaded: %2").arg(library, opened.error()));
        // Read before the library is closed: the text lives in it.
        const auto* carried = static_cast<const char*>(dlsym(*opened, versionSymbol));
        const QString version = carried ? QString::fromUtf8(carried) : QStringLiteral("unknown");
        if (version != currentAppVersion()) {
            dlclose(*opened);
            return std::unexpected(
                QStringLiteral("%1 is of version %2, not %3").arg(library, version, currentAppVersion()));
        }
        handle = loaded().emplace(name, *opened).first;
    }
    void* address = dlsym(handle->second, symbol);
    if (!address)
        return std::unexpected(QStringLiteral("%1 has no %2").arg(library, QString::fromLatin1(symbol)));
    return address;
}
