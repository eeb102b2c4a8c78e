import { describe, expect, it } from 'vitest';
import { dialogMarkup } from './dialog';

describe('dialogMarkup', () => {
  it('shows the title, the body and the labels as text', () => {
    const markup = dialogMarkup({
      title: 'Tom & <Jerry>',
      body: '<img src=x onerror=alert(1)> "it\'s"',
      confirm: '<b>Yes</b>',
      cancel: 'No & back',
    }).__markup;
    expect(markup).toContain('<h2 class="dialog-title" id="dialog-title">Tom &amp; &lt;Jerry&gt;</h2>');
    expect(markup).toContain('<p class="dialog-body" id="dialog-body">&lt;img src=x onerror=alert(1)&gt; &quot;it&#39;s&quot;</p>');
    expect(markup).toContain('data-answer="yes">&lt;b&gt;Yes&lt;/b&gt;</button>');
    expect(markup).toContain('data-answer="no">No &amp; back</button>');
    expect(markup).not.toContain('<img');
  });

  it('leaves out the body and its reference when there is none', () => {
    const markup = dialogMarkup({ title: 'Sure?', cancel: '' }).__markup;
    expect(markup).not.toContain('dialog-body');
    expect(markup).not.toContain('data-answer="no"');
    expect(markup).toContain('class="btn btn-accent" data-answer="yes">Confirm</button>');
  });
});
