#include "forms/Form.h"

#include <algorithm>
#include <stdexcept>

namespace vt::forms {

namespace {
// Sorted lists order their items the way the toolkit of the original windows did: ASCII letters
// without regard to case, anything else by byte.
bool lessNoCase(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto lx = (x >= 'A' && x <= 'Z') ? char(x + 32) : x;
        auto ly = (y >= 'A' && y <= 'Z') ? char(y + 32) : y;
        return static_cast<unsigned char>(lx) < static_cast<unsigned char>(ly);
    });
}
}  // namespace

Control::Control(Form& owner, Kind kind, std::string name, int index)
    : owner_(owner), kind_(kind), name_(std::move(name)), index_(index) {}

std::string Control::key() const {
    if (index_ < 0) return name_;
    return name_ + "(" + std::to_string(index_) + ")";
}

Control& Control::setContainer(std::string key) {
    container_ = std::move(key);
    return *this;
}

Control& Control::setEnabled(bool v) {
    // Enabling a timer restarts its count even when it already ran, so the driver hears it always.
    if (kind_ == Kind::Timer) {
        enabled_ = v;
        changed(Prop::Enabled);
        return *this;
    }
    return set(enabled_, v, Prop::Enabled);
}

Control& Control::setInterval(int ms) {
    interval_ = ms;
    changed(Prop::Interval);
    return *this;
}

Control& Control::setColors(Color fore, Color back) {
    if (fore_ == fore && back_ == back) return *this;
    fore_ = fore;
    back_ = back;
    changed(Prop::Colors);
    return *this;
}

void Control::addItem(const std::string& item) {
    if (sorted_) {
        auto pos = std::upper_bound(items_.begin(), items_.end(), item, lessNoCase);
        items_.insert(pos, item);
    } else {
        items_.push_back(item);
    }
    changed(Prop::Items);
}

void Control::clearItems() {
    items_.clear();
    listIndex_ = -1;
    changed(Prop::Items);
    // Emptying a combo box empties the entry it showed too.
    if (kind_ == Kind::ComboBox) setText("");
}

void Control::removeItem(int i) {
    if (i < 0 || i >= static_cast<int>(items_.size()))
        throw std::out_of_range("Invalid list index");
    items_.erase(items_.begin() + i);
    if (listIndex_ >= static_cast<int>(items_.size())) listIndex_ = -1;
    changed(Prop::Items);
}

Control& Control::setListIndex(int i) {
    if (i < -1 || i >= static_cast<int>(items_.size()))
        throw std::out_of_range("Invalid property value");
    if (listIndex_ == i) return *this;
    listIndex_ = i;
    changed(Prop::ListIndex);
    // A combo box shows its chosen entry as its text, which is what its readers take.
    if (kind_ == Kind::ComboBox && i >= 0) setText(items_[i]);
    // Changing the selection from code raises the same click the user's choice does.
    if (onClick) onClick();
    return *this;
}

Control& Control::setTabCaption(int i, const std::string& v) {
    if (i < 0 || i >= static_cast<int>(tabs_.size())) throw std::out_of_range("Invalid tab index");
    if (tabs_[i] == v) return *this;
    tabs_[i] = v;
    changed(Prop::TabCaptions);
    return *this;
}

void Control::click() {
    if (!enabled_) return;
    if (kind_ == Kind::CheckBox) setValue(value_ ? 0 : 1);
    if (onClick) onClick();
}

void Control::changed(Prop p) {
    owner_.notify(this, p);
}

Form::Form(std::string name) : name_(std::move(name)) {}

Control& Form::add(Kind kind, const std::string& name, int index) {
    if (find(name, index)) throw std::logic_error("duplicate control " + name);
    controls_.push_back(std::make_unique<Control>(*this, kind, name, index));
    return *controls_.back();
}

Control* Form::find(const std::string& name, int index) const {
    for (auto& c : controls_)
        if (c->name() == name && c->index() == index) return c.get();
    return nullptr;
}

Control* Form::findKey(const std::string& key) const {
    for (auto& c : controls_)
        if (c->key() == key) return c.get();
    return nullptr;
}

Control& Form::operator()(const std::string& name, int index) const {
    if (auto* c = find(name, index)) return *c;
    throw std::out_of_range("Control array element '" + name + "' doesn't exist");
}

std::vector<Control*> Form::children(const std::string& containerKey) const {
    std::vector<Control*> out;
    for (auto& c : controls_)
        if (c->container() == containerKey) out.push_back(c.get());
    return out;
}

void Form::setWindowState(WindowState s) {
    if (state_ == s) return;
    state_ = s;
    notify(nullptr, Prop::WindowState);
    if (onResize) onResize();
}

int Form::subscribe(Listener l) {
    listeners_.push_back({nextId_, std::move(l)});
    return nextId_++;
}

void Form::unsubscribe(int id) {
    std::erase_if(listeners_, [id](const Sub& s) { return s.id == id; });
}

void Form::notify(Control* c, Prop p) {
    // A listener may subscribe or unsubscribe while it is told; work on a copy.
    auto copy = listeners_;
    for (auto& s : copy) s.fn(*this, c, p);
}

void Form::activate() {
    if (!onActivate || activating_) return;
    auto fn = onActivate;  // the handler may replace itself
    activating_ = true;
    try {
        fn();
    } catch (...) {
        activating_ = false;
        throw;
    }
    activating_ = false;
}

}  // namespace vt::forms
