// Windows as data: every window of the program is a Form holding an ordered list of Controls.
// The supervision reads and writes these models; the Qt host renders them and the flow tests
// assert on them, so neither needs to know the other exists.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vt::forms {

enum class Kind {
    Label,
    Button,
    CheckBox,
    TextBox,
    ListBox,
    ComboBox,
    Frame,
    Picture,
    Menu,
    MenuItem,
    Timer,
    TabStrip,
};

// What changed, so that a renderer or a timer driver touches only what it must.
enum class Prop {
    Caption,
    Text,
    ToolTip,
    Tag,
    Visible,
    Enabled,
    Value,
    Items,
    ListIndex,
    Locked,
    Geometry,
    Font,
    Colors,
    Interval,
    TabCaptions,
    Picture,
    // window-only properties
    WindowState,
    Icon,
    Loaded,
};

// Colours are stored as the program's settings and layouts give them: 0x00BBGGRR, or a system
// colour with the high bit set and the system colour index in the low byte.
using Color = std::uint32_t;
constexpr Color kSystemColor = 0x80000000u;
constexpr Color kColorScrollBar = kSystemColor | 0;
constexpr Color kColorButtonFace = kSystemColor | 15;
constexpr Color kColorButtonText = kSystemColor | 18;
constexpr Color kColorWindowText = kSystemColor | 8;
constexpr Color kColorInfoText = kSystemColor | 23;
constexpr Color kColorInfoBack = kSystemColor | 24;
constexpr Color kColorBlue = 0x00C00000u;
constexpr Color kColorDefault = 0xFFFFFFFFu;  // leave it to the toolkit

struct Font {
    std::string name = "Arial";
    double size = 8.25;
    bool bold = true;
    bool underline = false;
    bool operator==(const Font&) const = default;
};

struct Rect {
    int left = 0, top = 0, width = 0, height = 0;  // twips
    bool operator==(const Rect&) const = default;
};

enum MouseButton { kLeftButton = 1, kRightButton = 2, kMiddleButton = 4 };

struct MouseArgs {
    int button = 0;
    int shift = 0;
    int x = 0;  // twips over a control; the icon's mouse message in the tray callback
    int y = 0;
};

enum class Align { Left, Center, Right };

class Form;

class Control {
  public:
    Control(Form& owner, Kind kind, std::string name, int index);
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    Form& form() const { return owner_; }
    Kind kind() const { return kind_; }
    const std::string& name() const { return name_; }
    int index() const { return index_; }  // -1 outside a control array
    bool isArrayElement() const { return index_ >= 0; }
    std::string key() const;  // "name" or "name(3)"

    // The container this control sits in (a frame or a menu), by key; empty = the window itself.
    const std::string& container() const { return container_; }
    Control& setContainer(std::string key);

    const std::string& caption() const { return caption_; }
    Control& setCaption(const std::string& v) { return set(caption_, v, Prop::Caption); }
    const std::string& text() const { return text_; }
    Control& setText(const std::string& v) { return set(text_, v, Prop::Text); }
    const std::string& toolTip() const { return toolTip_; }
    Control& setToolTip(const std::string& v) { return set(toolTip_, v, Prop::ToolTip); }
    const std::string& tag() const { return tag_; }
    Control& setTag(const std::string& v) { return set(tag_, v, Prop::Tag); }
    bool visible() const { return visible_; }
    Control& setVisible(bool v) { return set(visible_, v, Prop::Visible); }
    bool enabled() const { return enabled_; }
    Control& setEnabled(bool v);
    int value() const { return value_; }  // check box: 0 unticked, 1 ticked
    Control& setValue(int v) { return set(value_, v, Prop::Value); }
    bool locked() const { return locked_; }
    Control& setLocked(bool v) { return set(locked_, v, Prop::Locked); }
    const Rect& rect() const { return rect_; }
    Control& setRect(Rect r) { return set(rect_, r, Prop::Geometry); }
    Control& move(int left, int top, int width, int height) {
        return setRect({left, top, width, height});
    }
    const Font& font() const { return font_; }
    Control& setFont(Font f) { return set(font_, f, Prop::Font); }
    Color foreColor() const { return fore_; }
    Color backColor() const { return back_; }
    Control& setColors(Color fore, Color back);
    const std::string& picture() const { return picture_; }  // id of a picture resource
    Control& setPicture(const std::string& v) { return set(picture_, v, Prop::Picture); }

    // Lists and combo boxes. A sorted list keeps its items in ascending order, case ignored.
    bool sorted() const { return sorted_; }
    Control& setSorted(bool v) {
        sorted_ = v;
        return *this;
    }
    const std::vector<std::string>& items() const { return items_; }
    void addItem(const std::string& item);
    void clearItems();
    void removeItem(int i);
    int listIndex() const { return listIndex_; }  // -1 = none
    Control& setListIndex(int i);

    // Timers.
    int interval() const { return interval_; }
    Control& setInterval(int ms);

    // Tab pages.
    const std::vector<std::string>& tabCaptions() const { return tabs_; }
    Control& setTabCaptions(std::vector<std::string> tabs) {
        return set(tabs_, std::move(tabs), Prop::TabCaptions);
    }
    Control& setTabCaption(int i, const std::string& v);

    // Presentation hints that never change at run time.
    bool multiLine = false;
    bool autoSize = false;
    bool readOnly = false;
    bool border = true;
    Align alignment = Align::Left;
    // The program writes this caption while the window runs (a state, an address): only the
    // window's translation at load sets it, a later language switch leaves it alone.
    bool runTimeCaption = false;
    bool separator() const { return kind_ == Kind::MenuItem && caption_ == "-"; }

    // Events sent back by the host (or the flow test).
    std::function<void()> onClick;
    std::function<void()> onDblClick;
    std::function<void()> onTimer;
    std::function<void()> onChange;
    std::function<void(const MouseArgs&)> onMouseDown;
    std::function<void(const MouseArgs&)> onMouseUp;
    std::function<void(const MouseArgs&)> onMouseMove;
    std::function<void(int keyCode, int shift)> onKeyUp;

    // Convenience for hosts and tests: a user click, as the toolkit delivers it.
    void click();

  private:
    template <class T>
    Control& set(T& field, T value, Prop p) {
        if (field == value) return *this;
        field = std::move(value);
        changed(p);
        return *this;
    }
    void changed(Prop p);

    Form& owner_;
    Kind kind_;
    std::string name_;
    int index_;
    std::string container_;
    std::string caption_, text_, toolTip_, tag_, picture_;
    bool visible_ = true, enabled_ = true, locked_ = false, sorted_ = false;
    int value_ = 0;
    Rect rect_;
    Font font_;
    Color fore_ = kColorDefault, back_ = kColorDefault;
    std::vector<std::string> items_;
    int listIndex_ = -1;
    int interval_ = 0;
    std::vector<std::string> tabs_;
};

enum class WindowState { Normal = 0, Minimized = 1, Maximized = 2 };
enum class Border { None, FixedSingle, Sizable, FixedDialog, FixedToolWindow };

// Why a window is asked to close, as the close handlers tell the cases apart.
enum CloseReason {
    kCloseFromControlMenu = 0,  // the user's close box
    kCloseFromCode = 1,         // the program unloads it
    kCloseAppWindows = 2,       // the session is ending
    kCloseTaskManager = 3,
};

class Form {
  public:
    explicit Form(std::string name);
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;

    const std::string& name() const { return name_; }

    Control& add(Kind kind, const std::string& name, int index = -1);
    Control* find(const std::string& name, int index = -1) const;
    Control* findKey(const std::string& key) const;
    Control& operator()(const std::string& name, int index = -1) const;  // throws when absent
    const std::vector<std::unique_ptr<Control>>& controls() const { return controls_; }
    std::vector<Control*> children(const std::string& containerKey) const;

    const std::string& caption() const { return caption_; }
    void setCaption(const std::string& v) { set(caption_, v, Prop::Caption); }
    const std::string& tag() const { return tag_; }
    void setTag(const std::string& v) { set(tag_, v, Prop::Tag); }
    const std::string& icon() const { return icon_; }  // picture id; empty = no icon
    void setIcon(const std::string& v) { set(icon_, v, Prop::Icon); }
    WindowState windowState() const { return state_; }
    void setWindowState(WindowState s);
    bool visible() const { return visible_; }
    void setVisible(bool v) { set(visible_, v, Prop::Visible); }
    bool loaded() const { return loaded_; }
    void setLoaded(bool v) { set(loaded_, v, Prop::Loaded); }
    const Rect& rect() const { return rect_; }
    void setRect(Rect r) { set(rect_, r, Prop::Geometry); }
    void setLeft(int v) { setRect({v, rect_.top, rect_.width, rect_.height}); }
    void setTop(int v) { setRect({rect_.left, v, rect_.width, rect_.height}); }
    void setWidth(int v) { setRect({rect_.left, rect_.top, v, rect_.height}); }
    const Font& font() const { return font_; }
    void setFont(Font f) { font_ = std::move(f); }

    // Fixed window style.
    Border border = Border::FixedSingle;
    bool minButton = true;
    bool maxButton = false;
    bool centered = true;  // centred on the screen at first show
    bool showInTaskbar = true;
    bool topMost = false;
    int opacity = 255;                     // 0..255
    Color transparentKey = kColorDefault;  // a colour drawn fully see-through

    // Window events.
    std::function<void()> onInitialize;
    std::function<void()> onLoad;
    std::function<void()> onActivate;
    // Raises onActivate. While it runs the window is activating: a modal window its handler
    // opens (an error report) gives the activation back when it closes, but starts no other.
    void activate();
    bool activating() const { return activating_; }
    std::function<void(int& cancel, int reason)> onQueryUnload;
    std::function<void()> onUnload;
    std::function<void()> onResize;
    std::function<void(const MouseArgs&)> onMouseDown;
    std::function<void(const MouseArgs&)> onMouseMove;
    // The host asks for the window to close (the user's close box, the session ending); the
    // program decides, through its query-unload handling, whether it really closes.
    std::function<void(int reason)> onCloseRequest;

    // Observers (a renderer, the timer driver). Called after every change, control == nullptr
    // for a property of the window itself.
    using Listener = std::function<void(Form&, Control*, Prop)>;
    int subscribe(Listener l);
    void unsubscribe(int id);
    void notify(Control* c, Prop p);

  private:
    template <class T>
    void set(T& field, T value, Prop p) {
        if (field == value) return;
        field = std::move(value);
        notify(nullptr, p);
    }

    std::string name_;
    std::vector<std::unique_ptr<Control>> controls_;
    std::string caption_, tag_, icon_;
    WindowState state_ = WindowState::Normal;
    bool visible_ = false, loaded_ = false, activating_ = false;
    Rect rect_;
    Font font_;
    struct Sub {
        int id;
        Listener fn;
    };
    std::vector<Sub> listeners_;
    int nextId_ = 1;
};

// Pictures the program draws with; the host supplies the artwork for each id.
inline constexpr const char* kPictureIconNormal = "icon-normal";
inline constexpr const char* kPictureIconDisconnected = "icon-disconnected";
// The tile's two faces, 50 x 50 pixels each, drawn on the key colour; the host supplies them.
inline constexpr const char* kPictureTileConnected = "tile-connected";
inline constexpr const char* kPictureTileDisconnected = "tile-disconnected";
// RGB(76, 255, 0): the pictures' margin and the colour the tile's window shows see-through.
inline constexpr Color kTileKeyColor = 0x0000FF4Cu;
// The window's own picture: the form model has no window picture, so this control covers the
// whole window and shows the face the tile wears.
inline constexpr const char* kTileSurface = "picTile";

}  // namespace vt::forms
