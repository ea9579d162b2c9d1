// The bodies of the commands that no module of their own owns.

#include "app/app_context.h"
#include "app/commands_app.h"
#include "history/history.h"
#include "stt/engine.h"

namespace tw::run {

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

}  // namespace tw::run
