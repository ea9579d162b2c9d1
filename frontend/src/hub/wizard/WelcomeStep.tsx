import { isMac } from "../../lib/text";

export function WelcomeStep() {
  return (
    <section class="wz-step-content">
      <h1>Tavlo Vadader</h1>
      <p>
        {`Speak anywhere on your ${isMac() ? "Mac" : "PC"} and get clean, formatted text right where your cursor is.`}
      </p>
      <p class="wz-accent">Everything runs on your machine.</p>
    </section>
  );
}
