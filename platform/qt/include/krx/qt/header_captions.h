// A list's header whose captions stay in sight: a section that runs past the edge of the list's view (or
// starts before it, the list scrolled) is drawn, its caption aligned as asked, in the part of it that
// shows, so that it ends at that edge; the sections wholly in view are drawn as ever, their widths kept.
//
//     krx::qt::keep_captions_in_sight(view->horizontalHeader());
#pragma once

class QHeaderView;

namespace krx::qt {

// From now on until the header goes. The header's view (its parent) scrolling redraws it whole.
void keep_captions_in_sight(QHeaderView* header);

} // namespace krx::qt
