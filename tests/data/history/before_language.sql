-- A history database as written before rows carried their language.
CREATE TABLE history (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  ts INTEGER NOT NULL,
  raw TEXT NOT NULL,
  cleaned TEXT NOT NULL,
  app TEXT NOT NULL DEFAULT '',
  duration_ms INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX idx_history_ts ON history(ts DESC);
INSERT INTO history (ts, raw, cleaned, app, duration_ms)
  VALUES (1700000000, 'first note', 'First note.', '', 120);
INSERT INTO history (ts, raw, cleaned, app, duration_ms)
  VALUES (1700000100, 'second note', 'Second note.', 'editor', 340);
