#pragma once

#include <functional>

#include <QDBusConnection>
#include <QString>

namespace olto_app::platform {

// Shows one file selected in the file manager through
// org.freedesktop.FileManager1.ShowItems; when no file manager answers on
// the bus, `fallback` gets the file's folder. The answer comes later: this
// only says whether the request went out.
bool revealInFileManager(const QDBusConnection& bus, const QString& file,
                         std::function<bool(const QString& folder)> fallback);

// Opens a text document with the desktop's default application; `failed`
// is called later when none took it. Anything that could run is refused at
// once: a link, a file with an execute bit, a type that is not text, a
// script or a desktop entry.
bool openTextDocument(const QString& file, std::function<void()> failed);

// The type check of openTextDocument, alone.
bool isPlainTextDocument(const QString& file);

}  // namespace olto_app::platform
