import { PermissionsPanel } from "../../widgets/PermissionsPanel";

export function PermissionsStep() {
  return (
    <section class="wz-step-content">
      <h1>System permissions</h1>
      <p>
        Typing into other apps needs Accessibility access. Input Monitoring lets Tavlo Vadader watch for your hotkey
        while another app has focus.
      </p>
      <PermissionsPanel kinds={["accessibility", "inputMonitoring"]} />
    </section>
  );
}
