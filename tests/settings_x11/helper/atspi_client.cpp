// Another process that meets an application the way a screen reader does: through the
// accessibility bus and its registry (the desktop, then the application with the given process id,
// then its windows and controls), never through the toolkit of the application it reads.
//
//   atspi_client <pid> values            one line per combo box on screen: its name, a tab, and
//                                        the value a screen reader reads for it
//   atspi_client <pid> act <path> [name] runs the action of that name, or the first one (what a
//                                        client runs to activate an object)
//   atspi_client <pid> focus <path>      asks for the keyboard focus (Component.GrabFocus)
//   atspi_client <pid> describe <path>   one line for the object, as listen prints it
//   atspi_client <pid> children <path>   one line per child on screen: its role, a tab, its name
//   atspi_client <pid> where <path>      the object's centre on the screen: "x y"
//   atspi_client <pid> listen            follows what a screen reader follows: "ready" once it is
//                                        listening, then one line per object that gains the focus or
//                                        the selected state, until its standard input closes
//
// A path names objects from the application down, "role:name" each, separated by "/"; each step is
// looked for among the descendants on screen of the previous one. The client waits for the
// application and the object to appear, then exits 0 on success, 1 on failure (said on stderr).
//
// An object's line: the event (for listen), its role, name, place in its parent ("2 of 5"),
// description and the states "focused" and "selected" it holds, separated by tabs.

#include <atspi/atspi.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Long enough for a busy machine; the test around the client has its own limit.
constexpr auto patience = std::chrono::seconds(60);
constexpr auto pollInterval = std::chrono::milliseconds(50);

// Holds one reference of a libatspi object.
template <typename T> class Ref {
public:
    Ref() = default;
    explicit Ref(T *object)
        : m_object(object) {}
    Ref(const Ref &other)
        : m_object(other.m_object ? static_cast<T *>(g_object_ref(other.m_object)) : nullptr) {}
    Ref &operator=(Ref other) {
        std::swap(m_object, other.m_object);
        return *this;
    }
    ~Ref() {
        if (m_object)
            g_object_unref(m_object);
    }
    T *get() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    T *m_object = nullptr;
};

using Accessible = Ref<AtspiAccessible>;

std::string take(gchar *text) {
    std::string result = text ? text : "";
    g_free(text);
    return result;
}

std::string name(const Accessible &object) {
    return take(atspi_accessible_get_name(object.get(), nullptr));
}

std::string roleName(const Accessible &object) {
    return take(atspi_accessible_get_role_name(object.get(), nullptr));
}

bool hasState(const Accessible &object, AtspiStateType state) {
    AtspiStateSet *states = atspi_accessible_get_state_set(object.get());
    const bool result = states && atspi_state_set_contains(states, state);
    if (states)
        g_object_unref(states);
    return result;
}

std::vector<Accessible> children(const Accessible &object) {
    std::vector<Accessible> result;
    const gint count = atspi_accessible_get_child_count(object.get(), nullptr);
    for (gint i = 0; i < count; ++i) {
        if (AtspiAccessible *child = atspi_accessible_get_child_at_index(object.get(), i, nullptr))
            result.emplace_back(child);
    }
    return result;
}

// Depth first through what is on screen: a hidden object's descendants are hidden too.
void visitShown(const Accessible &object, const std::function<void(const Accessible &)> &visit,
                int depth = 0) {
    if (depth > 64)
        return;
    for (const Accessible &child : children(object)) {
        if (!hasState(child, ATSPI_STATE_VISIBLE) || !hasState(child, ATSPI_STATE_SHOWING))
            continue;
        visit(child);
        visitShown(child, visit, depth + 1);
    }
}

Accessible application(int pid) {
    Accessible desktop(atspi_get_desktop(0));
    for (const Accessible &candidate : children(desktop)) {
        if (atspi_accessible_get_process_id(candidate.get(), nullptr) == guint(pid))
            return candidate;
    }
    return {};
}

Accessible findStep(const Accessible &root, const std::string &step) {
    const std::size_t colon = step.find(':');
    const std::string role = step.substr(0, colon);
    const std::string wanted = colon == std::string::npos ? std::string() : step.substr(colon + 1);
    Accessible found;
    visitShown(root, [&](const Accessible &candidate) {
        if (!found && roleName(candidate) == role && name(candidate) == wanted)
            found = candidate;
    });
    return found;
}

Accessible findPath(const Accessible &app, const std::string &path) {
    Accessible current = app;
    std::size_t start = 0;
    while (current && start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        current = findStep(
            current, path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return current;
}

// Asks again until there is an answer or patience runs out.
template <typename T> T waitFor(const std::function<T()> &attempt) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        T result = attempt();
        if (result || std::chrono::steady_clock::now() >= deadline)
            return result;
        std::this_thread::sleep_for(pollInterval);
    }
}

std::vector<Accessible> selectedChildren(const Accessible &object) {
    std::vector<Accessible> result;
    AtspiSelection *selection = atspi_accessible_get_selection_iface(object.get());
    if (!selection)
        return result;
    const gint count = atspi_selection_get_n_selected_children(selection, nullptr);
    for (gint i = 0; i < count; ++i) {
        if (AtspiAccessible *child = atspi_selection_get_selected_child(selection, i, nullptr))
            result.emplace_back(child);
    }
    g_object_unref(selection);
    return result;
}

std::optional<std::string> text(const Accessible &object) {
    AtspiText *iface = atspi_accessible_get_text_iface(object.get());
    if (!iface)
        return std::nullopt;
    const gint count = atspi_text_get_character_count(iface, nullptr);
    std::string result = take(atspi_text_get_text(iface, 0, count, nullptr));
    g_object_unref(iface);
    return result;
}

// What a screen reader reads as a combo box's value: the one entry selected in the box or in its
// list; else the text the box shows. A box's name is its label, never its value.
std::string comboBoxValue(const Accessible &box) {
    std::vector<Accessible> selected = selectedChildren(box);
    if (selected.empty()) {
        const std::vector<Accessible> list = children(box);
        if (!list.empty())
            selected = selectedChildren(list.front());
    }
    if (selected.size() == 1) {
        const std::string entry = name(selected.front());
        return entry.empty() ? text(selected.front()).value_or(std::string()) : entry;
    }
    return text(box).value_or(std::string());
}

int printValues(const Accessible &app) {
    visitShown(app, [](const Accessible &candidate) {
        if (atspi_accessible_get_role(candidate.get(), nullptr) == ATSPI_ROLE_COMBO_BOX)
            std::printf("%s\t%s\n", name(candidate).c_str(), comboBoxValue(candidate).c_str());
    });
    return 0;
}

// The exit code of a request the application answered with done, said on stderr when refused.
int outcome(bool done, GError *error, const char *refusal) {
    if (!done)
        std::fprintf(stderr, "atspi_client: %s%s%s\n", refusal, error ? ": " : "",
                     error ? error->message : "");
    g_clear_error(&error);
    return done ? 0 : 1;
}

int act(const Accessible &object, const std::string &actionName) {
    AtspiAction *action = atspi_accessible_get_action_iface(object.get());
    if (!action)
        return outcome(false, nullptr, "the object offers no actions");
    const gint count = atspi_action_get_n_actions(action, nullptr);
    gint index = actionName.empty() && count > 0 ? 0 : -1;
    for (gint i = 0; i < count && index < 0; ++i) {
        if (take(atspi_action_get_action_name(action, i, nullptr)) == actionName)
            index = i;
    }
    GError *error = nullptr;
    const bool done = index >= 0 && atspi_action_do_action(action, index, &error);
    g_object_unref(action);
    return outcome(done, error, "the action did not run");
}

int focus(const Accessible &object) {
    AtspiComponent *component = atspi_accessible_get_component_iface(object.get());
    if (!component)
        return outcome(false, nullptr, "the object is no component");
    GError *error = nullptr;
    const bool done = atspi_component_grab_focus(component, &error);
    g_object_unref(component);
    return outcome(done, error, "the focus was refused");
}

// Where a screen reader says the object stands among its siblings, as it reads a list item.
std::string position(const Accessible &object) {
    const gint index = atspi_accessible_get_index_in_parent(object.get(), nullptr);
    Accessible parent(atspi_accessible_get_parent(object.get(), nullptr));
    if (index < 0 || !parent)
        return "-";
    const gint count = atspi_accessible_get_child_count(parent.get(), nullptr);
    return std::to_string(index + 1) + " of " + std::to_string(count);
}

std::string describe(const Accessible &object) {
    std::string states;
    for (const auto &[state, word] :
         {std::pair{ATSPI_STATE_FOCUSED, "focused"}, std::pair{ATSPI_STATE_SELECTED, "selected"}}) {
        if (hasState(object, state))
            states += std::string(states.empty() ? "" : ",") + word;
    }
    return roleName(object) + "\t" + name(object) + "\t" + position(object) + "\t" +
           take(atspi_accessible_get_description(object.get(), nullptr)) + "\t" + states;
}

int printChildren(const Accessible &object) {
    for (const Accessible &child : children(object)) {
        if (hasState(child, ATSPI_STATE_VISIBLE) && hasState(child, ATSPI_STATE_SHOWING))
            std::printf("%s\t%s\n", roleName(child).c_str(), name(child).c_str());
    }
    return 0;
}

int printCentre(const Accessible &object) {
    AtspiComponent *component = atspi_accessible_get_component_iface(object.get());
    if (!component)
        return outcome(false, nullptr, "the object is no component");
    GError *error = nullptr;
    AtspiRect *extents = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, &error);
    g_object_unref(component);
    if (!extents)
        return outcome(false, error, "the object has no extents");
    std::printf("%d %d\n", extents->x + extents->width / 2, extents->y + extents->height / 2);
    g_free(extents);
    return 0;
}

void onEvent(AtspiEvent *event, void *pid) {
    if (event->detail1 != 1 || !event->source)
        return;
    const Accessible source(static_cast<AtspiAccessible *>(g_object_ref(event->source)));
    if (atspi_accessible_get_process_id(source.get(), nullptr) != guint(GPOINTER_TO_INT(pid)))
        return;
    std::printf("%s\t%s\n", event->type, describe(source).c_str());
    std::fflush(stdout);
}

gboolean onInput(GIOChannel *, GIOCondition, gpointer) {
    char buffer[256];
    if (read(STDIN_FILENO, buffer, sizeof buffer) > 0)
        return TRUE;
    atspi_event_quit();
    return FALSE;
}

// The application learns of a new listener from the registry, then asks it which events are
// listened to. One question answered by the application after that (its number of windows, with
// nothing cached) tells that it has.
int listen(int pid, const Accessible &app) {
    AtspiEventListener *listener = atspi_event_listener_new(&onEvent, GINT_TO_POINTER(pid), nullptr);
    GError *error = nullptr;
    for (const char *type : {"object:state-changed:focused", "object:state-changed:selected"}) {
        if (!atspi_event_listener_register(listener, type, &error))
            return outcome(false, error, "the listener was refused");
    }
    atspi_accessible_clear_cache(app.get());
    atspi_accessible_get_child_count(app.get(), nullptr);
    std::printf("ready\n");
    std::fflush(stdout);
    GIOChannel *input = g_io_channel_unix_new(STDIN_FILENO);
    g_io_add_watch(input, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), &onInput, nullptr);
    atspi_event_main();
    g_io_channel_unref(input);
    g_object_unref(listener);
    return 0;
}

int usage() {
    std::fprintf(stderr, "usage: atspi_client <pid> values | listen | act <path> [action] | "
                         "focus|describe|children|where <path>\n");
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 3)
        return usage();
    const int pid = std::atoi(argv[1]);
    const std::string command = argv[2];
    if (atspi_init() < 0) {
        std::fprintf(stderr, "atspi_client: no accessibility bus\n");
        return 1;
    }
    const Accessible app = waitFor<Accessible>([pid] { return application(pid); });
    if (!app) {
        std::fprintf(stderr, "atspi_client: no application with process %d on the desktop\n", pid);
        return 1;
    }
    if (command == "values" && argc == 3)
        return printValues(app);
    if (command == "listen" && argc == 3)
        return listen(pid, app);
    const bool onePath =
        command == "focus" || command == "describe" || command == "children" || command == "where";
    if ((command == "act" && (argc == 4 || argc == 5)) || (onePath && argc == 4)) {
        const std::string path = argv[3];
        const Accessible object = waitFor<Accessible>([&] { return findPath(app, path); });
        if (!object) {
            std::fprintf(stderr, "atspi_client: nothing on screen at %s\n", path.c_str());
            return 1;
        }
        if (command == "describe") {
            std::printf("%s\n", describe(object).c_str());
            return 0;
        }
        if (command == "children")
            return printChildren(object);
        if (command == "where")
            return printCentre(object);
        return command == "focus" ? focus(object) : act(object, argc == 5 ? argv[4] : std::string());
    }
    return usage();
}
