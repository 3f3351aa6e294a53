/*
 * Shows the router's active sheet in a window of its own and builds some of these windows before
 * they are wanted. A change of activeSheet runs present(), which discards the old window and takes
 * the new one from madeAhead_ or from makeWindow(). Once the start has settled, compileAhead()
 * compiles the router's ahead kinds in the background, and makeAhead() builds a window for each
 * one that is ready. Closing a sheet's window takes the same path, by clearing the router's active
 * sheet.
 */
#include "sheet_windows.hpp"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>

#include "model/session/sheet_router.hpp"
#include "platform/app_identity.hpp"
#include "qml/app_model_types.hpp"
#include "sheets.hpp"

namespace olto_app {

namespace {

void logErrors(const QQmlComponent& component) {
  for (const QQmlError& error : component.errors()) {
    qWarning().noquote() << error.toString();
  }
}

// A screen's title, or the app's name for a screen without one.
QString titleOf(const QQuickItem& screen) {
  const QString title = QQmlProperty::read(&screen, QStringLiteral("title")).toString();
  return title.isEmpty() ? platform::kAppName : title;
}

// Takes a sheet's window away: its screen first, out of the window and
// hidden, so that no binding of it runs against a window half gone.
void discard(QQuickWindow& frame) {
  if (auto* screen = frame.property("screen").value<QQuickItem*>()) {
    screen->setParentItem(nullptr);
    screen->setVisible(false);
    screen->deleteLater();
  }
  // Deleted later, because sheetClosing() can lead here while this very window is still emitting
  // its closing signal.
  frame.deleteLater();
}

}  // namespace

SheetWindows::SheetWindows(QObject* parent) : QObject(parent) {}

SheetWindows::~SheetWindows() {
  for (const auto& [kind, made] : madeAhead_) {
    if (made) {
      discard(*made);
    }
  }
  if (sheetWindow_) {
    discard(*sheetWindow_);
  }
}

void SheetWindows::setModel(DriveModel* model) {
  if (model_ == model) {
    return;
  }
  if (model_) {
    disconnect(model_, nullptr, this, nullptr);
  }
  model_ = model;
  if (model_) {
    // A turn later: after the rest of the work that waited for the first frame.
    connect(model_, &DriveModel::awaitingFirstFrameChanged, this, [this] {
      QMetaObject::invokeMethod(this, &SheetWindows::compileAhead, Qt::QueuedConnection);
    });
  }
  emit modelChanged();
}

void SheetWindows::componentComplete() {
  router_ = qmlSingletonInstance<SheetRouter>();
  connect(router_, &SheetRouter::activeSheetChanged, this, &SheetWindows::present);
  // A sheet may have become active before the connection above; no signal would come for it.
  present();
  compileAhead();
}

QQuickWindow* SheetWindows::windowAhead(const QString& kind) const {
  const auto found = madeAhead_.find(kind);
  return found == madeAhead_.end() ? nullptr : found->second.data();
}

void SheetWindows::present() {
  const QString active = sheetId(router_->activeSheet());
  if (active == shownId_) {
    return;
  }
  QPointer<QQuickWindow> previous = sheetWindow_;
  sheetWindow_ = nullptr;
  shownId_ = active;
  if (previous) {
    discard(*previous);
    emit dismissed();
    // The dismissed kind may need a new window made ahead. That waits a turn, so that the sheet
    // opening now comes first.
    QMetaObject::invokeMethod(this, &SheetWindows::makeAhead, Qt::QueuedConnection);
  }
  if (!active.isEmpty()) {
    const QString kind = sheetKind(active);
    QPointer<QQuickWindow> made;
    // madeAhead_ is keyed by kind but searched by the full id, so an id that says more than its
    // kind finds nothing here and gets a window built for it.
    if (const auto found = madeAhead_.find(active); found != madeAhead_.end()) {
      made = found->second;
      // The window is now sheetWindow_'s; left in the map, it would be discarded twice and offered
      // again.
      madeAhead_.erase(found);
    }
    sheetWindow_ = made ? made.data()
                        : makeWindow(kind, kind == QStringLiteral("conflict") && model_ ? model_->sheetConflict(active)
                                                                                       : QVariant());
  }
  // Sent before show(), and also when the last sheet went and the window is null.
  emit sheetWindowChanged();
  if (sheetWindow_) {
    sheetWindow_->show();
    sheetWindow_->requestActivate();
  }
}

void SheetWindows::compileAhead() {
  // compilingAhead_ is never reset here, so the compiling starts once however often the model's
  // signal comes.
  if (!startSettled() || compilingAhead_ || router_ == nullptr) {
    return;
  }
  compilingAhead_ = true;
  for (const QString& kind : router_->aheadKinds()) {
    if (screens_.contains(kind)) {
      continue;
    }
    auto* component =
        new QQmlComponent(qmlEngine(this), router_->screen(kind).source, QQmlComponent::Asynchronous, this);
    screens_[kind] = component;
    connect(component, &QQmlComponent::statusChanged, this, [this, component](QQmlComponent::Status status) {
      if (status == QQmlComponent::Error) {
        logErrors(*component);
      }
      makeAhead();
    });
  }
  // Components that are ready already send no further statusChanged, so they are picked up here.
  makeAhead();
}

void SheetWindows::makeAhead() {
  if (!compilingAhead_) {
    return;
  }
  for (const QString& kind : router_->aheadKinds()) {
    const auto compiled = screens_.find(kind);
    // Runs again after each compile and each dismissal, so it passes over kinds that are not
    // ready, have a window waiting or are on screen now.
    if (compiled == screens_.end() || !compiled->second->isReady() || windowAhead(kind) != nullptr ||
        shownId_ == kind) {
      continue;
    }
    madeAhead_[kind] = makeWindow(kind, {});
  }
}

QQmlComponent* SheetWindows::screenComponent(const QString& kind) {
  // A reference into the map: a kind not seen before gets a null entry, which the assignment below
  // fills for later openings.
  QQmlComponent*& component = screens_[kind];
  if (component == nullptr) {
    component = new QQmlComponent(qmlEngine(this), router_->screen(kind).source, this);
  }
  return component;
}

QQuickWindow* SheetWindows::makeWindow(const QString& kind, const QVariant& conflict) {
  QQmlContext* context = qmlContext(this);
  if (frame_ == nullptr) {
    frame_ = new QQmlComponent(qmlEngine(this), QUrl(QStringLiteral("qrc:/qt/qml/OltoDrive/drive/SheetFrame.qml")),
                               this);
  }
  auto* frame = qobject_cast<QQuickWindow*>(frame_->create(context));
  if (frame == nullptr) {
    logErrors(*frame_);
    return nullptr;
  }
  // The cast picks QObject::setParent, which only sets the owner; QWindow's own setParent would
  // embed the frame in another window.
  static_cast<QObject*>(frame)->setParent(this);
  frame->setTransientParent(window_);
  // Connected by name because QQuickCloseEvent is declared only in Qt's private headers.
  connect(frame, SIGNAL(closing(QQuickCloseEvent*)), this, SLOT(sheetClosing()));

  QQmlComponent* component = screenComponent(kind);
  QVariantMap properties = router_->screen(kind).properties;
  if (conflict.isValid()) {
    properties.insert(QStringLiteral("conflict"), conflict);
  }
  auto* screen = qobject_cast<QQuickItem*>(
      component->isReady() ? component->createWithInitialProperties(properties, context) : nullptr);
  if (screen == nullptr) {
    logErrors(*component);
    // The frame is returned even without a screen; its "screen" property stays unset, which
    // discard() allows for.
    return frame;
  }
  // The QObject parent owns the screen; the item parent on the next line makes it part of the
  // window's scene.
  screen->setParent(frame);
  screen->setParentItem(frame->contentItem());
  // The window takes the screen's own size; the screen fills the window.
  const auto fit = [frame, screen] { frame->resize(int(screen->implicitWidth()), int(screen->implicitHeight())); };
  // Sizes run both ways: the screen's implicit size sets the window's, cut to whole pixels (320.6
  // gives 320), and the content item's size sets the screen's. fill writes the size, not the
  // implicit size that fit reads.
  connect(screen, &QQuickItem::implicitWidthChanged, frame, fit);
  connect(screen, &QQuickItem::implicitHeightChanged, frame, fit);
  fit();
  QQuickItem* content = frame->contentItem();
  const auto fill = [screen, content] { screen->setSize(content->size()); };
  connect(content, &QQuickItem::widthChanged, screen, fill);
  connect(content, &QQuickItem::heightChanged, screen, fill);
  fill();
  // discard() finds the screen through this property.
  frame->setProperty("screen", QVariant::fromValue(screen));
  // The window takes the screen's title, as it changes.
  frame->setTitle(titleOf(*screen));
  QQmlProperty(screen, QStringLiteral("title")).connectNotifySignal(this, SLOT(nameAfterScreen()));
  return frame;
}

void SheetWindows::sheetClosing() {
  // Closing the window is the platform's dismissal: the sheet is gone.
  if (sender() != nullptr && sender() == sheetWindow_) {
    router_->setActiveSheet({});
  }
}

void SheetWindows::nameAfterScreen() {
  // discard() takes a screen out of its window, so a title change that comes after that finds no
  // window and is ignored.
  if (auto* screen = qobject_cast<QQuickItem*>(sender()); screen != nullptr && screen->window() != nullptr) {
    screen->window()->setTitle(titleOf(*screen));
  }
}

}  // namespace olto_app
