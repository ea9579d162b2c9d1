// The bodies of the commands that no module of their own owns.

#include "app/app_context.h"
#include "app/commands_app.h"
#include "history/history.h"
#include "stt/engine.h"

namespace tw::run {

namespace {

// The updater is not part of this build; both update commands say so.
Failure no_updater() { return fail("updates are not available in this build"); }

}  // namespace

CommandResult AppCommands::list_history(HistoryListArgs args) {
  history::HistoryStore* store = app_.states().history;
  if (store == nullptr) return not_ready();
  auto rows = store->list(args.query, args.limit);
  if (!rows) return fail(rows.error());
  return history::to_json(*rows);
}

CommandResult AppCommands::delete_history(HistoryDeleteArgs args) {
  history::HistoryStore* store = app_.states().history;
  if (store == nullptr) return not_ready();
  auto deleted = store->delete_rows(args.id);
  if (!deleted) return fail(deleted.error());
  return *deleted;
}

CommandResult AppCommands::get_stt_ready(NoArgs) {
  // Before setup has made the engine there is no server either.
  stt::SttEngine* engine = app_.states().stt;
  return engine != nullptr && engine->try_ready();
}

CommandResult AppCommands::get_app_version(NoArgs) { return app::build_context({}).package.version; }

CommandResult AppCommands::check_for_update(NoArgs) { return no_updater(); }

CommandResult AppCommands::install_update(NoArgs) { return no_updater(); }

}  // namespace tw::run
