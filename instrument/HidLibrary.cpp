/*
 * Loads the instrument's HID library from a file and binds its seven required functions, plus the
 * optional open-error query, into HidLibrary's public function pointers. load either returns an
 * object whose seven pointers are all non-null or returns nullptr with a message. Any other
 * function is looked up later through resolve.
 */
#include "HidLibrary.h"

#include "ProgramFolder.h"

#include <QFileInfo>

QString HidLibrary::defaultPath()
{
#ifdef Q_OS_WIN
    return hidLibraryPath(QStringLiteral("Travik.dll"));
#else
    return hidLibraryPath(QStringLiteral("libTravik.so"));
#endif
}

std::unique_ptr<HidLibrary> HidLibrary::load(const QString &path, QString *errorMessage)
{
    auto lib = std::unique_ptr<HidLibrary>(new HidLibrary);
    // The absolute path goes both to QLibrary and to the messages, so the file reported is the
    // file that was actually tried.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    lib->m_library.setFileName(absolute);
    if (!lib->m_library.load()) {
        if (errorMessage)
            *errorMessage = QStringLiteral(u"Не удалось загрузить библиотеку прибора %1: %2")
                                .arg(absolute, lib->m_library.errorString());
        return nullptr;
    }
    const char *missing = nullptr;
    // Every function is bound even after one is missing; only the first missing name is kept for
    // the message.
    auto bind = [&](auto &fn, const char *name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(lib->m_library.resolve(name));
        if (!fn && !missing)
            missing = name;
    };
    bind(lib->scanForDevices, "HIDscanForDevices");
    bind(lib->getDeviceInfo, "HIDGetDeviceInfo");
    bind(lib->openDevice, "HIDopenDevice");
    bind(lib->closeDevice, "HIDcloseDevice");
    bind(lib->writeDevice, "HIDwriteDevice");
    bind(lib->setEventHandler, "HIDsetEventHandler");
    bind(lib->setUsbEventHandler, "USBsetEventHandler");
    // Resolved outside bind because a library without it is still accepted.
    lib->lastOpenError = reinterpret_cast<int (*)()>(lib->m_library.resolve("HIDlastOpenError"));
    if (missing) {
        if (errorMessage)
            *errorMessage = QStringLiteral(u"В библиотеке прибора %1 нет функции %2")
                                .arg(absolute, QString::fromLatin1(missing));
        return nullptr;
    }
    return lib;
}

QFunctionPointer HidLibrary::resolve(const char *name)
{
    return m_library.resolve(name);
}
