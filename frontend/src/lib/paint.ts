// Frame timing of a page's start. A hidden window gets no animation frames until it is
// shown, so there the steps run on timers instead; otherwise a page that asks to be shown
// once painted would wait for that show forever.
export function nextFrame(then: () => void): void {
  if (document.hidden) {
    setTimeout(then, 0);
    return;
  }
  requestAnimationFrame(() => then());
}

// Runs `then` once the page's first render has reached the screen: two frames, the first
// painting it.
export function afterFirstPaint(then: () => void): void {
  nextFrame(() => nextFrame(then));
}
