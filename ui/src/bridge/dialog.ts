import { invoke } from './core'

export type DialogKind = 'info' | 'warning' | 'error'

export interface MessageOptions {
  title?: string
  kind?: DialogKind
}

export interface OpenOptions {
  directory?: boolean
  multiple?: boolean
  defaultPath?: string
}

export async function message(text: string, options: MessageOptions = {}): Promise<void> {
  await invoke('plugin:dialog|message', { message: text, title: options.title, kind: options.kind })
}

export async function ask(text: string, options: MessageOptions = {}): Promise<boolean> {
  return invoke<boolean>('plugin:dialog|ask', { message: text, title: options.title, kind: options.kind })
}

export async function open(options: OpenOptions = {}): Promise<unknown> {
  return invoke('plugin:dialog|open', { options })
}
