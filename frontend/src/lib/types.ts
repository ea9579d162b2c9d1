// The shapes of what the core answers and pushes, as its JSON writers produce them.

export type HotkeyMode = "pushToTalk" | "toggle";
export type SttBackend = "auto" | "cpu" | "cuda" | "metal" | "coreml" | "vulkan";
export type CleanupIntensity = "none" | "light" | "medium" | "high";
export type InjectionMethod = "paste" | "type" | "auto";
export type Theme = "system" | "light" | "dark";

export interface Hotkeys {
  pushToTalk: string;
  toggle: string;
  mode: HotkeyMode;
}

export interface Audio {
  inputDeviceId: string | null;
  sampleRate: number;
}

export interface Stt {
  activeModel: string;
  language: string;
  backend: SttBackend;
  vocabHints: string[];
}

export interface Cleanup {
  intensity: CleanupIntensity;
  ollamaUrl: string;
  ollamaModel: string;
  timeoutMs: number;
  ruleFallback: boolean;
}

export interface Injection {
  method: InjectionMethod;
  restoreClipboard: boolean;
  restoreDelayMs: number;
  macUseAccessibilityInsert: boolean;
  focusGuard: boolean;
}

export interface Ui {
  pillVisible: boolean;
  pillPosition: string;
  theme: Theme;
}

export interface Privacy {
  cloudEnabled: boolean;
  cloudSttProvider: string | null;
  telemetry: boolean;
}

export interface History {
  enabled: boolean;
  retentionDays: number;
}

export interface AppSettings {
  launchAtLogin: boolean;
  onboardingComplete: boolean;
}

export interface Config {
  version: number;
  hotkeys: Hotkeys;
  audio: Audio;
  stt: Stt;
  cleanup: Cleanup;
  injection: Injection;
  ui: Ui;
  privacy: Privacy;
  history: History;
  app: AppSettings;
}

export type PermissionKind = "mic" | "accessibility" | "inputMonitoring";
export type PermissionStatus = Record<PermissionKind, boolean>;

export interface BindingStatus {
  binding: string;
  registered: boolean;
  error: string | null;
}

export interface HotkeyStatus {
  pushToTalk: BindingStatus;
  toggle: BindingStatus;
}

export interface HardwareInfo {
  tier: string;
  gpu: string; // "" without a discrete card
  ram: number; // bytes, 0 when unknown
  os: string;
}

export interface ModelListEntry {
  id: string;
  displayName: string;
  sizeBytes: number;
  multilingual: boolean;
  recommended: boolean;
  downloaded: boolean;
  active: boolean;
}

export interface Language {
  code: string;
  englishName: string;
  nativeName: string;
}

export interface OllamaStatus {
  reachable: boolean;
  models: string[];
}

export interface HistoryItem {
  id: number;
  timestamp: number;
  rawTranscript: string;
  cleanedText: string;
  language: string;
  targetApp: string;
  durationMs: number;
}

export interface UpdateInfo {
  version: string;
  currentVersion: string;
  notes: string | null;
}

export type PillState = "idle" | "listening" | "transcribing" | "injecting" | "error";

// Event payloads.
export interface PullProgress {
  status: string;
  total: number | null;
  completed: number | null;
  done: boolean;
}
export interface OllamaPullPayload {
  model: string;
  progress: PullProgress;
}
export interface NavigatePayload {
  tab: string;
}
export interface ModelProgressPayload {
  id: string;
  pct: number; // whole percent, 100 once the file is in place
}
export interface PillStatePayload {
  state: PillState;
}
export interface MicLevelPayload {
  rms: number;
}
export interface ErrorPayload {
  code: string;
  message: string;
}
export interface PipelineResultPayload {
  rawTranscript: string;
  cleanedText: string;
  durationMs: number;
  targetApp: string;
}
