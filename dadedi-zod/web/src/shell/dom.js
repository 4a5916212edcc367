// Small DOM helpers of the shell's modules.

/** The page element of an id. */
export const $ = (id) => document.getElementById(id);

/** A button with a text, an optional smaller note under it and a click action. */
export function button(text, small, onClick) {
  const b = document.createElement('button');
  b.type = 'button';
  b.append(document.createTextNode(text));
  if (small) {
    const s = document.createElement('small');
    s.textContent = small;
    b.append(s);
  }
  b.addEventListener('click', onClick);
  return b;
}
