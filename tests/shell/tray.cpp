#include "shell/tray.h"

#include <gio/gio.h>

#include <memory>

namespace tw::shell::testing {

namespace {

constexpr const char* kItemRoot = "/org/ayatana/NotificationItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";

struct VariantFree {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantFree>;

GDBusConnection* bus() {
  static GDBusConnection* c = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  return c;
}

VariantPtr call(const std::string& dest, const std::string& path, const char* iface, const char* method,
                GVariant* args, const char* reply_type) {
  if (!bus()) return nullptr;
  GError* error = nullptr;
  GVariant* r = g_dbus_connection_call_sync(bus(), dest.c_str(), path.c_str(), iface, method, args,
                                            reply_type ? G_VARIANT_TYPE(reply_type) : nullptr,
                                            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (error) g_error_free(error);
  return VariantPtr(r);
}

std::vector<std::string> bus_names_of(pid_t pid) {
  std::vector<std::string> out;
  auto names = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames", nullptr,
                    "(as)");
  if (!names) return out;
  GVariantIter* it = nullptr;
  const char* name = nullptr;
  g_variant_get(names.get(), "(as)", &it);
  while (g_variant_iter_next(it, "&s", &name)) {
    if (name[0] != ':') continue;
    auto owner = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                      "GetConnectionUnixProcessID", g_variant_new("(s)", name), "(u)");
    guint32 p = 0;
    if (owner) g_variant_get(owner.get(), "(u)", &p);
    if (owner && static_cast<pid_t>(p) == pid) out.emplace_back(name);
  }
  g_variant_iter_free(it);
  return out;
}

// The item objects under the indicator library's root path of that connection.
std::vector<std::string> item_paths(const std::string& name) {
  std::vector<std::string> out;
  auto xml = call(name, kItemRoot, "org.freedesktop.DBus.Introspectable", "Introspect", nullptr, "(s)");
  if (!xml) return out;
  const char* text = nullptr;
  g_variant_get(xml.get(), "(&s)", &text);
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(text, nullptr);
  if (!node) return out;
  for (GDBusNodeInfo** n = node->nodes; n && *n; ++n) out.push_back(std::string(kItemRoot) + "/" + (*n)->path);
  g_dbus_node_info_unref(node);
  return out;
}

std::optional<std::string> string_property(const std::string& name, const std::string& path,
                                           const std::string& property) {
  auto v = call(name, path, "org.freedesktop.DBus.Properties", "Get",
                g_variant_new("(ss)", kItemInterface, property.c_str()), "(v)");
  if (!v) return std::nullopt;
  GVariant* inner = nullptr;
  g_variant_get(v.get(), "(v)", &inner);
  VariantPtr hold(inner);
  if (g_variant_is_of_type(inner, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(inner, G_VARIANT_TYPE_OBJECT_PATH))
    return std::string(g_variant_get_string(inner, nullptr));
  return std::nullopt;
}

TrayItem read_item(GVariant* child) {
  TrayItem item;
  GVariant* props = nullptr;
  GVariant* kids = nullptr;
  g_variant_get(child, "(i@a{sv}@av)", &item.id, &props, &kids);
  const char* label = nullptr;
  if (g_variant_lookup(props, "label", "&s", &label)) item.label = label;
  gboolean enabled = TRUE;
  if (g_variant_lookup(props, "enabled", "b", &enabled)) item.enabled = enabled;
  const char* type = nullptr;
  if (g_variant_lookup(props, "type", "&s", &type) && std::string(type) == "separator") item.id = -1;
  g_variant_unref(props);
  g_variant_unref(kids);
  return item;
}

}  // namespace

std::optional<Tray> Tray::of(pid_t pid) {
  for (const auto& name : bus_names_of(pid)) {
    for (const auto& path : item_paths(name)) {
      auto menu = string_property(name, path, "Menu");
      if (!menu) continue;
      Tray t;
      t.bus_name_ = name;
      t.item_path_ = path;
      t.menu_path_ = *menu;
      return t;
    }
  }
  return std::nullopt;
}

int Tray::count_of(pid_t pid) {
  int n = 0;
  for (const auto& name : bus_names_of(pid)) n += static_cast<int>(item_paths(name).size());
  return n;
}

std::optional<std::string> Tray::property(const std::string& name) const {
  return string_property(bus_name_, item_path_, name);
}

std::vector<TrayItem> Tray::items() const {
  std::vector<TrayItem> out;
  const char* none[] = {nullptr};
  auto layout = call(bus_name_, menu_path_, kMenuInterface, "GetLayout",
                     g_variant_new("(ii^as)", 0, -1, none), "(u(ia{sv}av))");
  if (!layout) return out;
  GVariant* root = g_variant_get_child_value(layout.get(), 1);
  GVariant* children = g_variant_get_child_value(root, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    TrayItem item = read_item(child);
    if (item.id >= 0) out.push_back(item);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(root);
  return out;
}

bool Tray::click(const std::string& label) const {
  for (const auto& item : items()) {
    if (item.label != label) continue;
    auto r = call(bus_name_, menu_path_, kMenuInterface, "Event",
                  g_variant_new("(isvu)", item.id, "clicked", g_variant_new_string(""), 0u), nullptr);
    return r != nullptr;
  }
  return false;
}

}  // namespace tw::shell::testing
