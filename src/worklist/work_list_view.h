#pragma once
// ListView1: the work list as a one-column report list. A double-click or the Delete key
// removes the selected entry; local files and folders dropped on it are taken in; pressing
// an entry and dragging it carries its path up or down the list.

#include "work_list.h"

#include "common/folder_walk.h"

#include <QCursor>
#include <QPersistentModelIndex>
#include <QTreeWidget>

#include <optional>

namespace carrowind::worklist {

inline const QString kListColumnHeader = QStringLiteral("Excel File(s)");
inline const QString kListToolTip = QStringLiteral(
    "Drag and drop files here. Double-click item to remove it. Move bar to right and out of window to reveal "
    "full names.");

// The list's own pointer: the arrow, or the drag picture while an entry is carried.
inline constexpr int kListPointerArrow = 1;
inline constexpr int kListPointerCustom = 99;

// Above row 305 or below row 364 of the screen a drag scrolls one entry further.
inline constexpr int kScrollUpBelowRow = 305;
inline constexpr int kScrollDownBeyondRow = 364;

// The entry to bring into view after a swap onto position (1-based) with the pointer at
// screen row screenY, or 0 for none.
int AutoScrollPosition(int screenY, int position, int count);

class WorkListView : public QTreeWidget, public WorkList {
    Q_OBJECT
public:
    explicit WorkListView(QWidget* parent = nullptr);

    int count() const override;
    QString entryText(int position) const override;
    void append(const QString& text) override;
    int selectedPosition() const override;
    void removeAt(int position) override;
    void removeAll() override;

    // The list's one column, as start-up adds it.
    void addColumn(const QString& header, int widthInPixels);

    // The picture file shown while an entry is carried ("drag.ico" beside the program).
    void setDragPointerFile(const QString& path) { dragPointerFile_ = path; }
    // How a folder walk started by a drop lets other events run.
    void setYield(YieldToEvents yield) { yield_ = std::move(yield); }
    int listPointer() const { return listPointer_; }
    bool hasDragPicture() const { return dragPicture_.has_value(); }

    // The reordering handlers, in the order a press-and-drag calls them.
    void ListView1_MouseDown();
    void ListView1_ItemClick();
    void ListView1_MouseMove(QPoint position, int screenY);
    void ListView1_MouseUp();

    // The carried entry: set at every item click, moved along by each swap, kept after the
    // release; invalid once that entry is removed.
    bool DragButtonDown = false;
    QPersistentModelIndex DragItem;
    QPersistentModelIndex DragTarget;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void setListPointer(int mode);

    QString dragPointerFile_;
    std::optional<QCursor> dragPicture_;
    int listPointer_ = kListPointerArrow;
    bool swappedSincePress_ = false;
    YieldToEvents yield_;
};

}  // namespace carrowind::worklist
