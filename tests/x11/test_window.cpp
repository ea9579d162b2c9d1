// A small GTK window with a multi-line text field, for tests that type or paste into
// another application. Every change of the text is written to --out (replaced whole, by
// rename), and once the window has the keyboard focus its X window id goes to --ready.
//
//   tw_test_window --out FILE --ready FILE [--class NAME]
//
// The class (default "TwTestWindow") is the class part of the window's WM_CLASS.

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <string>

namespace {

std::string out_path, ready_path;
bool ready_written = false;

void write_file(const std::string& path, const std::string& content) {
  std::string tmp = path + ".tmp";
  if (FILE* f = std::fopen(tmp.c_str(), "wb")) {
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
    std::rename(tmp.c_str(), path.c_str());
  }
}

void on_changed(GtkTextBuffer* buffer, gpointer) {
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
  write_file(out_path, text);
  g_free(text);
}

gboolean on_focus(GtkWidget* window, GdkEvent*, gpointer) {
  if (!ready_written) {
    ready_written = true;
    write_file(out_path, "");
    write_file(ready_path, std::to_string(GDK_WINDOW_XID(gtk_widget_get_window(window))));
  }
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  std::string cls = "TwTestWindow";
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    if (flag == "--out") out_path = argv[i + 1];
    else if (flag == "--ready") ready_path = argv[i + 1];
    else if (flag == "--class") cls = argv[i + 1];
  }
  if (out_path.empty() || ready_path.empty()) {
    std::fprintf(stderr, "usage: tw_test_window --out FILE --ready FILE [--class NAME]\n");
    return 2;
  }
  gdk_set_program_class(cls.c_str());
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "tw test window");
  gtk_window_set_default_size(GTK_WINDOW(window), 480, 240);
  GtkWidget* view = gtk_text_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), "changed", G_CALLBACK(on_changed), nullptr);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(view);
  gtk_window_present(GTK_WINDOW(window));
  gtk_main();
  return 0;
}
