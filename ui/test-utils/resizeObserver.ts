/**
 * Stands in for the web view's size observation, which happy-dom never
 * reports: a test reports a width to the observers itself.
 */
export class ReportingResizeObserver {
  static active: ReportingResizeObserver[] = []
  observed: Element[] = []
  constructor(private readonly callback: ResizeObserverCallback) {
    ReportingResizeObserver.active.push(this)
  }
  observe(element: Element): void {
    this.observed.push(element)
  }
  unobserve(): void {}
  disconnect(): void {
    ReportingResizeObserver.active = ReportingResizeObserver.active.filter((observer) => observer !== this)
  }
  /** Reports `width` as the content box of the first element observed. */
  report(width: number): void {
    const entry = { target: this.observed[0], contentRect: { width } } as unknown as ResizeObserverEntry
    this.callback([entry], this as unknown as ResizeObserver)
  }
}
