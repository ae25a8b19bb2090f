import type { Directive } from 'vue'

// While a dialog is open the page behind it is inert (the components bind `inert`), so the
// keyboard can only reach the dialog. This module moves the focus to match: into a dialog when it
// opens, round its own controls on Tab, and back where it was when the dialog closes.

const FOCUSABLE =
  'button:not([disabled]), [href], input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])'

interface OpenDialog {
  element: HTMLElement
  /** What had the focus when the dialog opened. */
  returnTo: HTMLElement | null
}

/** Open dialogs, oldest first. */
const openDialogs: OpenDialog[] = []

const isInert = (element: Element): boolean => element.closest('[inert]') !== null

function tabStops(dialog: HTMLElement): HTMLElement[] {
  return [...dialog.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (element) => element.getClientRects().length > 0 && !isInert(element),
  )
}

function tryFocus(element: HTMLElement | null): boolean {
  if (!element || !element.isConnected || isInert(element)) return false
  element.focus()
  return document.activeElement === element
}

/** Focuses the control a dialog marks with data-autofocus, else its first control, else itself. */
function focusInto(dialog: HTMLElement): boolean {
  const marked = dialog.querySelector<HTMLElement>('[data-autofocus]')
  return tryFocus(marked) || tryFocus(tabStops(dialog)[0] ?? null) || tryFocus(dialog)
}

const focusIsIn = (dialog: HTMLElement): boolean => dialog.contains(document.activeElement)

/** The dialog the keyboard belongs to: the newest one that nothing above it has made inert. */
function topDialog(): HTMLElement | null {
  return [...openDialogs].reverse().find((entry) => !isInert(entry.element))?.element ?? null
}

function onKeydown(event: KeyboardEvent): void {
  if (event.key !== 'Tab') return
  const dialog = event.currentTarget as HTMLElement
  const stops = tabStops(dialog)
  const first = stops[0]
  const last = stops.at(-1)
  if (!first || !last) {
    event.preventDefault()
    return
  }
  const active = document.activeElement
  // Round the dialog's own controls instead of leaving it at either end.
  if (event.shiftKey && (active === first || active === dialog)) {
    event.preventDefault()
    last.focus()
  } else if (!event.shiftKey && active === last) {
    event.preventDefault()
    first.focus()
  }
}

export function dialogOpened(element: HTMLElement): void {
  if (!element.hasAttribute('tabindex')) element.tabIndex = -1
  element.addEventListener('keydown', onKeydown)
  const active = document.activeElement
  openDialogs.push({
    element,
    returnTo: active instanceof HTMLElement && active !== document.body && !element.contains(active) ? active : null,
  })
  // A dialog that opens beneath another (made inert by it) waits until that one closes.
  if (!isInert(element)) focusInto(element)
}

export function dialogClosed(element: HTMLElement): void {
  element.removeEventListener('keydown', onKeydown)
  const index = openDialogs.findIndex((entry) => entry.element === element)
  const closed = openDialogs[index]
  if (!closed) return
  openDialogs.splice(index, 1)
  const top = topDialog()
  if (top && focusIsIn(top)) return
  // Back where it was, unless that is now behind another dialog; then into that dialog.
  if (!top && tryFocus(closed.returnTo)) return
  if (top && top.contains(closed.returnTo) && tryFocus(closed.returnTo)) return
  if (top) focusInto(top)
}

/** `v-holds-focus` on a dialog's panel: it takes the focus while it is the top dialog. */
export const vHoldsFocus: Directive<HTMLElement> = {
  mounted: (element) => dialogOpened(element),
  unmounted: (element) => dialogClosed(element),
}
