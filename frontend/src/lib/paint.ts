// Runs `then` once the page's first render has reached the screen: two animation frames,
// the first painting it. A hidden window gets no frames until it is shown, so there it
// runs right after the render instead; otherwise a page that asks to be shown once painted
// would wait for that show forever.
export function afterFirstPaint(then: () => void): void {
  if (document.hidden) {
    setTimeout(then, 0);
    return;
  }
  requestAnimationFrame(() => requestAnimationFrame(then));
}
