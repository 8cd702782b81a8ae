// The earth view's drop target in this process, wired as the frame wires it: data that carries a dragged
// object enters the view and other data is refused; a site takes the object when its container agrees
// (and the drop only when the insertion answers S_OK); a site behind the globe never gets it.
#include "gl_fixture.h"

#include <tarnglobe/earth_view.h>
#include <tarnglobe/site_drops.h>

#include <krx-ctrls/drag_drop.h>
#include <krx/testing/build_file.h>
#include <krx/testing/eventually.h>
#include <system/krx.h>
#include <system/testing/krx_notimpl.h>
#include <krx-ctrls/qt/view_drag.h>
#include <win/atlcom.h>

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>

#include <memory>
#include <vector>

namespace {

using krx::com::com_ptr;

// A site's container answering CanInsert and Insert as told; it counts the questions and keeps what it
// was given.
class drop_site : public CComObjectRootEx<CComSingleThreadModel>, public krx::testing::notimpl<IContainer> {
public:
    BEGIN_COM_MAP(drop_site)
    COM_INTERFACE_ENTRY(IContainer)
    END_COM_MAP()

    static com_ptr<drop_site> make(HRESULT can_insert, HRESULT insert) {
        CComObject<drop_site>* made = nullptr;
        CComObject<drop_site>::CreateInstance(&made);
        made->can_insert = can_insert;
        made->insert = insert;
        return com_ptr<drop_site>(made);
    }

    HRESULT CanInsert(IUnknown*) override {
        ++asked;
        return can_insert;
    }
    HRESULT Insert(IUnknown* object) override {
        inserted.push_back(com_ptr<IUnknown>(object));
        return insert;
    }
    // The key the view knows the site by, as the network service's sites are known.
    IUnknown* key() { return static_cast<IContainer*>(this); }

    HRESULT can_insert = S_OK;
    HRESULT insert = S_OK;
    int asked = 0;
    std::vector<com_ptr<IUnknown>> inserted;
};

constexpr Qt::DropActions drag_actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;

class ViewDrops : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        view = std::make_unique<tarnglobe::earth_view>(KRX_TARNGLOBE_TEST_DATA);
        tarnglobe::accept_site_drops(*view, nullptr);
        view->resize(400, 300);
        view->show();
        ASSERT_TRUE(krx::testing::eventually([&] {
            QCoreApplication::processEvents();
            return view->restored();
        })) << view->last_error();
        dragged = drop_site::make(S_OK, S_OK);
        carried = std::make_unique<krx_ctrls::drag>(dragged->key());
        data = krx_ctrls::qt::mime_data_of(carried->formats());
    }
    void TearDown() override {
        view.reset();
        GlTest::TearDown();
    }

    // A site at latitude and longitude in degrees.
    void add_site(drop_site& site, const char* name, float latitude, float longitude) {
        tarnglobe::shown_site shown;
        shown.name = name;
        shown.position.latitude = latitude * 3.14159265f / 180;
        shown.position.longitude = longitude * 3.14159265f / 180;
        view->site_added(site.key(), shown);
    }
    // The centre of a site's icon, as the view lists it.
    QPointF place_of(const char* name) {
        const QString prefix = QStringLiteral("site %1 ").arg(name);
        for (const auto& [text, rect] : view->drawn_items())
            if (text.startsWith(prefix))
                return QRectF(rect).center();
        ADD_FAILURE() << "no site " << name;
        return {};
    }
    // The view's answer: link when it took the event, else none.
    bool links(QDropEvent&& event) {
        QCoreApplication::sendEvent(view.get(), &event);
        return event.isAccepted() && event.dropAction() == Qt::LinkAction;
    }
    bool enter(const QMimeData* with, QPointF at) {
        return links(QDragEnterEvent(at.toPoint(), drag_actions, with, Qt::LeftButton, Qt::NoModifier));
    }
    bool move(const QMimeData* with, QPointF at) {
        return links(QDragMoveEvent(at.toPoint(), drag_actions, with, Qt::LeftButton, Qt::NoModifier));
    }
    bool drop(const QMimeData* with, QPointF at) {
        return links(QDropEvent(at, drag_actions, with, Qt::LeftButton, Qt::NoModifier));
    }
    void leave() {
        QDragLeaveEvent event;
        QCoreApplication::sendEvent(view.get(), &event);
    }

    std::unique_ptr<tarnglobe::earth_view> view;
    com_ptr<drop_site> dragged;
    std::unique_ptr<krx_ctrls::drag> carried;
    std::unique_ptr<QMimeData> data;
    // Beside the globe, where no site is.
    const QPointF beside{5, 150};
};

// The drag enters beside the globe (the view stays in it) and moves onto the site, which answers.
TEST_F(ViewDrops, TheSiteUnderTheDragTakesTheObjectWhenItsContainerAgrees) {
    const struct {
        const char* what;
        HRESULT can_insert;
        HRESULT insert;
        bool over;
        bool dropped;
    } cases[] = {
        {"agrees and inserts", S_OK, S_OK, true, true},
        {"refuses", S_FALSE, S_OK, false, false},
        {"fails to answer", E_FAIL, S_OK, false, false},
        {"agrees, then inserts nothing", S_OK, S_FALSE, true, false},
        {"agrees, then fails to insert", S_OK, E_FAIL, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto site = drop_site::make(c.can_insert, c.insert);
        add_site(*site, "s2", 10, 20);
        const QPointF on_site = place_of("s2");
        EXPECT_TRUE(enter(data.get(), beside));
        EXPECT_FALSE(move(data.get(), beside));
        EXPECT_EQ(site->asked, 0);
        EXPECT_EQ(move(data.get(), on_site), c.over);
        EXPECT_TRUE(site->inserted.empty()); // hovering inserts nothing
        if (c.over) {
            EXPECT_EQ(drop(data.get(), on_site), c.dropped);
            ASSERT_EQ(site->inserted.size(), 1u);
            EXPECT_EQ(site->inserted[0].get(), dragged->key());
        } else {
            leave();
        }
        view->site_removed(site->key());
    }
}

TEST_F(ViewDrops, PlainDataIsRefusedAndASiteBehindTheGlobeNeverGetsTheObject) {
    auto front = drop_site::make(S_OK, S_OK);
    auto behind = drop_site::make(S_OK, S_OK);
    add_site(*front, "s2", 10, 20);
    add_site(*behind, "s1", 48.5f, -123.25f);

    QMimeData plain;
    plain.setText("not an object");
    EXPECT_FALSE(enter(&plain, place_of("s2")));
    EXPECT_FALSE(drop(&plain, place_of("s2")));
    EXPECT_EQ(front->asked, 0);
    EXPECT_TRUE(front->inserted.empty());

    // Over the hidden site the drag meets the globe first.
    EXPECT_TRUE(enter(data.get(), place_of("s1")));
    EXPECT_FALSE(move(data.get(), place_of("s1")));
    EXPECT_FALSE(drop(data.get(), place_of("s1")));
    EXPECT_EQ(behind->asked, 0);
    EXPECT_TRUE(behind->inserted.empty());
    EXPECT_TRUE(front->inserted.empty());
}

} // namespace
