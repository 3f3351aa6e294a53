#pragma once

#include <functional>
#include <memory>

#include <QUrl>

class QQmlEngine;
class QQuickWindow;
class QWindow;

namespace olto_app {

class DriveModel;

// Makes the drive window (Main.qml) and hands it to `made`, or a null window
// with the errors logged when it cannot be made. The module's imports load
// on the type loader's thread while this thread runs its events, so the
// first overview's reply, asked for before, is usually in when the window is
// made: its first frame shows the overview instead of a spinner that is
// rebuilt a moment later. The desktop's colour scheme is asked for, the
// font database read and the fonts of the last start's texts loaded in the
// same wait. The app and its start-up benchmark share it.
void makeMainWindow(QQmlEngine& engine, DriveModel& model,
                    std::function<void(std::unique_ptr<QQuickWindow>)> made);

// Runs `action` once the window system has made `window` the active window;
// at once when it is.
void runWhenActive(QWindow& window, std::function<void()> action);

// The app's own file and folder panel, which platform::FileDialogs makes.
QUrl filePanelSource();

}  // namespace olto_app
